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

void play_sessions(const Setting& setting, std::uint64_t seed, std::uint64_t count,
                   std::vector<SessionOutcome>& out) {
    using Session = LiveSession<NativeMoney, NativeTable, NativeClock, NativeRecord>;
    NativeClock clock;
    for (std::uint64_t i = 0; i < count; ++i) {
        NativeTable table(seed + i, setting.table_max);
        NativeRecord record;
        Session session(NativeMoney{}, table, clock, record,
                        {
                            .mode = setting.mode,
                            .base_unit = setting.base_unit,
                            .progression = setting.progression,
                            .initial_balance = setting.balance,
                            .goal = setting.goal,
                            .max_loss = setting.loss_limit,
                        });
        const Stop stop = session.play();
        out.push_back({seed + i, record.outcome(), stop, session.balance(), session.spins(), record.max_drawdown()});
        // Short sessions never reach the table's own check: look between sessions too.
        if ((i & 63) == 63 && PyErr_CheckSignals() < 0) throw pyglue::PyErrOccurred{};
    }
}

}  // namespace varnel::analysis
