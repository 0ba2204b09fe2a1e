// The cost of a spin on one thread: the loop over whole cents (with its seeds
// made sixteen at once) beside the session's rules loop (strategy/live's
// session on the native table), on the same seeded sessions of one setting.
// The two must agree session for session, or the benchmark fails. Prints one
// JSON object: for each loop the best of five runs, in wall and CPU seconds.
//
//   native_sessions_bench SESSIONS MODE BASE_UNIT BALANCE GOAL LOSS_LIMIT TABLE_MAX ENTRY...
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/sessions.hpp"

namespace {

using namespace varnel;
using namespace varnel::analysis;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 1e300, cpu = 1e300;
};

template <class Play>
Timing best_of_five(Play&& play) {
    Timing best;
    for (int run = 0; run < 5; ++run) {
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = thread_seconds();
        play();
        best.cpu = std::min(best.cpu, thread_seconds() - cpu);
        best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    }
    return best;
}

Mode mode_of(const char* text) {
    for (const ModeName& m : MODE_NAMES)
        if (std::strcmp(m.text, text) == 0) return m.mode;
    std::fprintf(stderr, "unknown mode %s\n", text);
    std::exit(2);
}

bool same(const SessionOutcome& a, const SessionOutcome& b) {
    return std::strcmp(a.outcome, b.outcome) == 0 && a.stop == b.stop && a.final_balance == b.final_balance &&
           a.spins == b.spins && a.max_drawdown == b.max_drawdown && a.staked == b.staked;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 10) {
        std::fprintf(stderr, "usage: %s SESSIONS MODE BASE_UNIT BALANCE GOAL LOSS_LIMIT TABLE_MAX ENTRY...\n", argv[0]);
        return 2;
    }
    const auto count = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    Setting setting;
    setting.mode = mode_of(argv[2]);
    setting.base_unit = std::atof(argv[3]);
    setting.balance = std::atof(argv[4]);
    setting.goal = std::atof(argv[5]);
    setting.loss_limit = std::atof(argv[6]);
    setting.table_max = std::atof(argv[7]);
    for (int i = 8; i < argc; ++i) setting.progression.push_back(std::atof(argv[i]));

    const BackgroundWork work(nullptr);
    std::vector<std::uint64_t> seeds(count);
    for (std::size_t i = 0; i < count; ++i) seeds[i] = i + 1;
    std::vector<SessionOutcome> rules(count), cents(count);
    const Timing by_rules = best_of_five([&] {
        for (std::size_t i = 0; i < count; ++i) rules[i] = play_seeded_session_by_rules(setting, seeds[i], work);
    });
    const Timing by_cents = best_of_five([&] {
        const SeededSessions sessions(setting);
        sessions.play(seeds.data(), count, cents.data(), work);
    });
    long long spins = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!same(rules[i], cents[i])) {
            std::fprintf(stderr, "the loops disagree on the session of seed %llu\n",
                         static_cast<unsigned long long>(seeds[i]));
            return 1;
        }
        spins += rules[i].spins;
    }
    std::printf("{\"sessions\": %zu, \"spins\": %lld, \"rules\": {\"wall\": %.9g, \"cpu\": %.9g}, "
                "\"cents\": {\"wall\": %.9g, \"cpu\": %.9g}}\n",
                count, spins, by_rules.wall, by_rules.cpu, by_cents.wall, by_cents.cpu);
    return 0;
}
