#include "analysis/sample.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "analysis/cents_money.hpp"
#include "analysis/sessions.hpp"

namespace varnel::analysis {

namespace {

// Sessions summed together, in their order: the sample is summed chunk by
// chunk in the chunks' order, so the threads that played them change no figure.
constexpr std::uint64_t CHUNK = 4096;

struct Sums {
    std::array<std::uint64_t, 4> stops{};
    double net = 0, net_squares = 0;
    double spins = 0, spins_squares = 0;
    double staked = 0, staked_squares = 0;

    void add(const Sums& o) {
        for (int s = 0; s < 4; ++s) stops[s] += o.stops[s];
        net += o.net;
        net_squares += o.net_squares;
        spins += o.spins;
        spins_squares += o.spins_squares;
        staked += o.staked;
        staked_squares += o.staked_squares;
    }
};

}  // namespace

std::optional<Sample> sample(const Setting& setting, std::uint64_t sessions, BackgroundWork& work) {
    const std::uint64_t chunks = (sessions + CHUNK - 1) / CHUNK;
    std::vector<Sums> by_chunk(static_cast<std::size_t>(chunks));
    std::atomic<std::uint64_t> next_chunk{0};
    std::mutex merging;
    std::map<std::int64_t, std::uint64_t> net_counts;  // net in cents: how many sessions ended there
    const std::int64_t start = CentsMoney::round2(setting.balance);

    work.set_total(static_cast<double>(sessions));
    work.run(worker_threads(), [&](unsigned) {
        std::map<std::int64_t, std::uint64_t> counts;
        for (std::uint64_t c; (c = next_chunk.fetch_add(1)) < chunks;) {
            Sums& sums = by_chunk[static_cast<std::size_t>(c)];
            const std::uint64_t end = std::min(sessions, (c + 1) * CHUNK);
            for (std::uint64_t i = c * CHUNK; i < end; ++i) {
                const SessionOutcome o = play_seeded_session(setting, i + 1, work);
                ++sums.stops[static_cast<int>(o.stop)];
                const std::int64_t net_cents = CentsMoney::round2(o.final_balance) - start;
                ++counts[net_cents];
                const double net = currency_of(net_cents), spins = static_cast<double>(o.spins);
                sums.net += net;
                sums.net_squares += net * net;
                sums.spins += spins;
                sums.spins_squares += spins * spins;
                sums.staked += o.staked;
                sums.staked_squares += o.staked * o.staked;
            }
            work.add_done(static_cast<double>(end - c * CHUNK));
        }
        const std::lock_guard lock(merging);
        for (const auto& [net, count] : counts) net_counts[net] += count;
    });
    if (work.timed_out()) return std::nullopt;

    Sums all;
    for (const Sums& s : by_chunk) all.add(s);
    const double n = static_cast<double>(sessions);
    Sample out;
    out.sessions = sessions;
    for (int s = 0; s < 4; ++s) {
        const double k = static_cast<double>(all.stops[s]);
        out.law.p_stop[s] = k / n;
        out.share_halfwidth[s] = share_halfwidth(k / n, n);
        out.share_wilson[s] = wilson(k, n);
    }
    out.law.expected_net = all.net / n;
    out.law.expected_spins = all.spins / n;
    out.law.expected_staked = all.staked / n;
    for (const auto& [net, count] : net_counts) out.law.net_law.emplace_back(net, static_cast<double>(count) / n);
    out.net_halfwidth = mean_halfwidth(all.net, all.net_squares, n);
    out.spins_halfwidth = mean_halfwidth(all.spins, all.spins_squares, n);
    out.staked_halfwidth = mean_halfwidth(all.staked, all.staked_squares, n);
    return out;
}

}  // namespace varnel::analysis
