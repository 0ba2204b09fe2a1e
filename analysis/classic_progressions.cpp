#include "analysis/classic_progressions.hpp"

#include <cstdint>
#include <cstdio>

#include "analysis/cents_money.hpp"

namespace varnel::analysis {

namespace {

// Entries of `next` while one lost cycle of them stays within the loss limit
// (at least one entry): the stakes summed in cents as a session rounds each,
// so a cycle that loses exactly the limit is covered.
template <class Next>
std::vector<double> while_covered(double base_unit, double loss_limit, Next next) {
    const std::int64_t limit = CentsMoney::round2(loss_limit);
    std::vector<double> entries;
    std::int64_t lost = 0;
    for (double entry = next(entries);; entry = next(entries)) {
        const std::int64_t stake = CentsMoney::round2(base_unit * entry);
        if (!entries.empty() && lost + stake > limit) break;
        entries.push_back(entry);
        lost += stake;
        if (entries.size() >= 64) break;
    }
    return entries;
}

std::string listed(const char* name, const std::vector<double>& entries) {
    std::string text = std::string(name) + " ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        char number[32];
        // The classics' entries are whole numbers, written in full (1048576, not 1.04858e+06).
        std::snprintf(number, sizeof number, "%s%.0f", i == 0 ? "" : ",", entries[i]);
        text += number;
    }
    return text;
}

}  // namespace

std::vector<NamedProgression> classic_progressions(double base_unit, double loss_limit) {
    const auto doubling = while_covered(base_unit, loss_limit,
                                        [](const std::vector<double>& e) { return e.empty() ? 1.0 : 2 * e.back(); });
    const auto fibonacci = while_covered(base_unit, loss_limit, [](const std::vector<double>& e) {
        return e.size() < 2 ? 1.0 : e[e.size() - 1] + e[e.size() - 2];
    });
    const auto ladder = while_covered(base_unit, loss_limit,
                                      [](const std::vector<double>& e) { return e.empty() ? 1.0 : e.back() + 1; });
    return {
        {listed("doubling", doubling), doubling},
        {listed("Fibonacci", fibonacci), fibonacci},
        {listed("ladder", ladder), ladder},
        // Under this strategy's cycle rule each lost cycle raises the stake by one unit.
        {"single entry 1 (each lost cycle adds a unit: not flat betting)", {1.0}},
    };
}

}  // namespace varnel::analysis
