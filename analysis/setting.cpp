#include "analysis/setting.hpp"

#include <stdexcept>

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
    // A stop no name was written for would be told as another: say so instead.
    throw std::logic_error("a session stopped for a reason that has no name");
}

}  // namespace varnel::analysis
