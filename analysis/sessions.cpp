#include "analysis/sessions.hpp"

#include "analysis/checkpoint.hpp"
#include "analysis/native_table.hpp"
#include "analysis/parallel_parts.hpp"
#include "pyglue/released_gil.hpp"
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
                                          std::uint64_t end, unsigned threads) {
    // Below this many sessions a part takes less time than starting its thread.
    constexpr std::size_t LEAST_PER_PART = 64;
    std::vector<SessionOutcome> outcomes(static_cast<std::size_t>(end - begin));
    const auto part = [&](std::size_t first, std::size_t last, Checkpoint& checkpoint) {
        NativeClock clock;
        for (std::size_t i = first; i < last; ++i) {
            NativeTable<SeededWheel> table(SeededWheel(seeds.magnitude(begin + i)), setting.table_max, checkpoint);
            NativeRecord record;
            NativeSession<SeededWheel> session(NativeMoney{}, table, clock, record,
                                               session_settings<SeededWheel>(setting));
            const Stop stop = session.play();
            outcomes[i] = {record.outcome(), stop, session.balance(), session.spins(), record.max_drawdown(),
                           record.staked()};
            checkpoint.step();  // a session that stops at once spins only once
        }
    };
    run_in_parts(outcomes.size(), parts_for(outcomes.size(), LEAST_PER_PART, threads), part);
    return outcomes;
}

Replay replay_session(const Setting& setting, const std::vector<int>& numbers) {
    Replay replay{};
    pyglue::ReleasedGil gil;
    Checkpoint checkpoint(gil);
    NativeClock clock;
    NativeTable<RecordedWheel> table(RecordedWheel(numbers), setting.table_max, checkpoint);
    NativeRecord record(&replay.stakes);
    NativeSession<RecordedWheel> session(NativeMoney{}, table, clock, record,
                                         session_settings<RecordedWheel>(setting));
    try {
        replay.stop = session.play();
        replay.outcome = record.outcome();
    } catch (const SpinsRanOut&) {
        replay.outcome = nullptr;
    }
    replay.final_balance = session.balance();
    replay.spins = session.spins();
    replay.max_drawdown = record.max_drawdown();
    replay.next_stake = session.next_stake();
    return replay;
}

}  // namespace varnel::analysis
