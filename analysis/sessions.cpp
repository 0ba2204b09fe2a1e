/*
 * Plays whole sessions by joining a wheel, a table, a clock and a record into one LiveSession and
 * reading the results from the session and its record. Seeded sessions are shared out over worker
 * threads by index, each with its own objects. A replay runs as a single part on given numbers and
 * also keeps the stakes and balances.
 */
#include "analysis/sessions.hpp"

#include <algorithm>

#include "analysis/native_table.hpp"
#include "strategy/live/session.hpp"

namespace varnel::analysis {

namespace {

template <class Wheel>
using NativeSession = LiveSession<NativeMoney, NativeTable<Wheel>, NativeClock, NativeRecord>;

template <class Wheel>
typename NativeSession<Wheel>::Settings session_settings(const Setting& setting) {
    return {
        .mode = setting.mode,
        .base_unit = setting.base_unit,
        .progression = setting.progression,
        .initial_balance = setting.balance,
        .goal = setting.goal,
        .max_loss = setting.loss_limit,
    };
}

}  // namespace

SessionOutcome play_seeded_session(const Setting& setting, std::uint64_t seed_magnitude, const BackgroundWork& work) {
    NativeClock clock;
    NativeTable<SeededWheel> table(SeededWheel(seed_magnitude), setting.table_max, work);
    NativeRecord record;
    NativeSession<SeededWheel> session(NativeMoney{}, table, clock, record, session_settings<SeededWheel>(setting));
    const Stop stop = session.play();
    // A session that stops at once spins too little for the table to look.
    work.stop_if_cancelled();
    // The record and the session hold final figures only after play() has returned, so they are
    // read last.
    return {record.outcome(), stop, session.balance(), session.spins(), record.max_drawdown(), record.staked()};
}

std::vector<SessionOutcome> play_sessions(const Setting& setting, const SeedRange& seeds, std::uint64_t count,
                                          unsigned threads, BackgroundWork& work) {
    // Fewer sessions than this on a thread take less time than starting it.
    constexpr std::uint64_t LEAST_PER_THREAD = 64;
    std::vector<SessionOutcome> outcomes(static_cast<std::size_t>(count));
    // At least one part, even for no sessions or threads = 0. 200 sessions on 8 threads make 200 /
    // 64 = 3 parts.
    const auto parts = static_cast<unsigned>(
        std::clamp<std::uint64_t>(count / LEAST_PER_THREAD, 1, std::max(threads, 1u)));
    // The first count % parts parts take one session more: 200 in 3 parts start at 0, 67 and 134,
    // and start_of(3) is 200, the end.
    const auto start_of = [&](unsigned part) {
        return count / parts * part + std::min<std::uint64_t>(part, count % parts);
    };
    work.set_total(static_cast<double>(count));
    work.run(parts, [&](unsigned part) {
        for (std::uint64_t i = start_of(part); i < start_of(part + 1); ++i) {
            // Parts write to separate indices of a vector that is already full size, so no lock is
            // needed. Entries not reached before a stop keep a null outcome.
            outcomes[i] = play_seeded_session(setting, seeds.magnitude(i), work);
            work.add_done(1);
        }
    });
    return outcomes;
}

Replay replay_session(const Setting& setting, const std::vector<int>& numbers, BackgroundWork& work) {
    Replay replay{};
    work.run(1, [&](unsigned) {
        NativeClock clock;
        NativeTable<RecordedWheel> table(RecordedWheel(numbers), setting.table_max, work);
        // The record appends straight into the replay, so what was recorded before the numbers ran
        // out is kept.
        NativeRecord record(&replay.stakes, &replay.balances);
        NativeSession<RecordedWheel> session(NativeMoney{}, table, clock, record,
                                             session_settings<RecordedWheel>(setting));
        try {
            replay.stop = session.play();
            replay.outcome = record.outcome();
        } catch (const SpinsRanOut&) {
            // The throw skipped the assignment to stop, which stays empty. Catching it here, while
            // session and record still exist, lets the figures below be read for an unfinished
            // session too.
            replay.outcome = nullptr;
        }
        replay.final_balance = session.balance();
        replay.spins = session.spins();
        replay.max_drawdown = record.max_drawdown();
        replay.next_stake = session.next_stake();
        // Numbers that ran out as the next window opened leave the last spin's balance unrecorded.
        if (replay.balances.size() < static_cast<std::size_t>(replay.spins)) replay.balances.push_back(replay.final_balance);
    });
    return replay;
}

}  // namespace varnel::analysis
