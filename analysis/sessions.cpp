#include "analysis/native_table.hpp"
#include "analysis/setting.hpp"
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

void play_sessions(const Setting& setting, std::uint64_t seed, std::uint64_t count,
                   std::vector<SessionOutcome>& out) {
    NativeClock clock;
    for (std::uint64_t i = 0; i < count; ++i) {
        NativeTable<SeededWheel> table(SeededWheel(seed + i), setting.table_max);
        NativeRecord record;
        NativeSession<SeededWheel> session(NativeMoney{}, table, clock, record,
                                           session_settings<SeededWheel>(setting));
        const Stop stop = session.play();
        out.push_back({seed + i, record.outcome(), stop, session.balance(), session.spins(), record.max_drawdown(),
                       record.staked()});
        // Short sessions never reach the table's own check: look between sessions too.
        if ((i & 63) == 63 && PyErr_CheckSignals() < 0) throw pyglue::PyErrOccurred{};
    }
}

Replay replay_session(const Setting& setting, const std::vector<int>& numbers) {
    NativeClock clock;
    NativeTable<RecordedWheel> table(RecordedWheel(numbers), setting.table_max);
    Replay replay{};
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
