#include "analysis/classic_progressions.hpp"

#include <cstdio>

namespace varnel::analysis {

namespace {

// Entries of `next` while one lost cycle of them stays within `units` (at least one entry).
template <class Next>
std::vector<double> while_covered(double units, Next next) {
    std::vector<double> entries;
    double sum = 0;
    for (double entry = next(entries); entries.empty() || sum + entry <= units; entry = next(entries)) {
        entries.push_back(entry);
        sum += entry;
        if (entries.size() >= 64) break;
    }
    return entries;
}

std::string listed(const char* name, const std::vector<double>& entries) {
    std::string text = std::string(name) + " ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%g", i == 0 ? "" : ",", entries[i]);
        text += number;
    }
    return text;
}

}  // namespace

std::vector<NamedProgression> classic_progressions(double base_unit, double loss_limit) {
    const double units = base_unit > 0 ? loss_limit / base_unit : 0;
    const auto doubling = while_covered(units, [](const std::vector<double>& e) { return e.empty() ? 1.0 : 2 * e.back(); });
    const auto fibonacci = while_covered(units, [](const std::vector<double>& e) {
        return e.size() < 2 ? 1.0 : e[e.size() - 1] + e[e.size() - 2];
    });
    const auto ladder = while_covered(units, [](const std::vector<double>& e) { return e.empty() ? 1.0 : e.back() + 1; });
    return {
        {listed("doubling", doubling), doubling},
        {listed("Fibonacci", fibonacci), fibonacci},
        {listed("ladder", ladder), ladder},
        // Under this strategy's cycle rule each lost cycle raises the stake by one unit.
        {"single entry 1 (each lost cycle adds a unit: not flat betting)", {1.0}},
    };
}

}  // namespace varnel::analysis
