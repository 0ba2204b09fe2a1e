// One setting of the strategy as a player studies it: the session's mode,
// progression and amounts, and the table's even-chance maximum.
#pragma once
#include <vector>

#include "strategy/live/money.hpp"
#include "strategy/live/limits.hpp"
#include "strategy/live/stake_progression.hpp"
#include "strategy/wheel.hpp"

namespace varnel::analysis {

struct Setting {
    Mode mode = Mode::ftw_color;
    std::vector<double> progression;  // unit multiples, as the settings intake gives them (floats)
    double base_unit = 1;
    double balance = 100;
    double goal = 20;
    double loss_limit = 50;
    double table_max = 1000;
};

// The rounded limits and the progression at its start, as a session makes them.
Limits<double> limits_of(const Setting& setting);
StakeProgression<NativeMoney> progression_of(const Setting& setting);

const char* stop_name(Stop stop);

}  // namespace varnel::analysis
