#include "analysis/sessions.hpp"

#include <algorithm>

#include "analysis/background_work.hpp"
#include "analysis/native_table.hpp"
#include "strategy/live/session.hpp"

namespace varnel::analysis {

Limits<double> limits_of(const Setting& s) {
    return {NativeMoney::round2(s.balance), NativeMoney::round2(s.goal), NativeMoney::round2(s.loss_limit)};
}

StakeProgression<NativeMoney> progression_of(const Setting& s) {
    return {NativeMoney{}, s.base_unit, s.progression, NativeMoney::round2(s.balance)};
}

const char* stop_name(Stop stop) {
    switch (stop) {
        case Stop::goal: return "goal";
        case Stop::loss_limit: return "loss_limit";
        case Stop::table_max: return "table_max";
        case Stop::floor: return "floor";
    }
    return "goal";
}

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

std::vector<SessionOutcome> play_sessions(const Setting& setting, const SeedRange& seeds, std::uint64_t begin,
                                          std::uint64_t end, unsigned threads, PyObject* progress) {
    // Fewer sessions than this on a thread take less time than starting it.
    constexpr std::uint64_t LEAST_PER_THREAD = 64;
    const std::uint64_t count = end - begin;
    std::vector<SessionOutcome> outcomes(static_cast<std::size_t>(count));
    const auto parts = static_cast<unsigned>(
        std::clamp<std::uint64_t>(count / LEAST_PER_THREAD, 1, std::max(threads, 1u)));
    const auto start_of = [&](unsigned part) {
        return count / parts * part + std::min<std::uint64_t>(part, count % parts);
    };
    BackgroundWork work(progress);
    work.set_total(static_cast<double>(count));
    work.run(parts, [&](unsigned part) {
        NativeClock clock;
        try {
            for (std::uint64_t i = start_of(part); i < start_of(part + 1); ++i) {
                NativeTable<SeededWheel> table(SeededWheel(seeds.magnitude(begin + i)), setting.table_max, work);
                NativeRecord record;
                NativeSession<SeededWheel> session(NativeMoney{}, table, clock, record,
                                                   session_settings<SeededWheel>(setting));
                const Stop stop = session.play();
                outcomes[i] = {record.outcome(), stop, session.balance(), session.spins(), record.max_drawdown(),
                               record.staked()};
                work.add_done(1);
                // A session that stops at once spins too little for the table to look.
                if (work.cancelled()) return;
            }
        } catch (const WorkCancelled&) {
            // The caller throws what cancelled the work.
        }
    });
    return outcomes;
}

Replay replay_session(const Setting& setting, const std::vector<int>& numbers) {
    Replay replay{};
    BackgroundWork work(nullptr);
    work.run(1, [&](unsigned) {
        NativeClock clock;
        NativeTable<RecordedWheel> table(RecordedWheel(numbers), setting.table_max, work);
        NativeRecord record(&replay.stakes);
        NativeSession<RecordedWheel> session(NativeMoney{}, table, clock, record,
                                             session_settings<RecordedWheel>(setting));
        try {
            replay.stop = session.play();
            replay.outcome = record.outcome();
        } catch (const SpinsRanOut&) {
            replay.outcome = nullptr;
        } catch (const WorkCancelled&) {
            return;  // the caller throws what cancelled the work
        }
        replay.final_balance = session.balance();
        replay.spins = session.spins();
        replay.max_drawdown = record.max_drawdown();
        replay.next_stake = session.next_stake();
    });
    return replay;
}

}  // namespace varnel::analysis
