// The classic progressions a player compares their own with, sized to the
// same base unit and loss limit: each goes as far as the loss limit covers
// one whole lost cycle of it.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace varnel::analysis {

using NamedProgression = std::pair<std::string, std::vector<double>>;

std::vector<NamedProgression> classic_progressions(double base_unit, double loss_limit);

}  // namespace varnel::analysis
