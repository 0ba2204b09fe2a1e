#include "analysis/sample.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "analysis/cents_money.hpp"
#include "analysis/sessions.hpp"

namespace varnel::analysis {

namespace {

// The chunks' layout: each a ninth larger than the one before, from one
// session to CHUNK, then CHUNK each. A budget stops the chunks at work, which
// are then a small share of those done, however long the sessions; short
// sessions are summed in chunks large enough to cost nothing.
constexpr std::uint64_t CHUNK = 4096;
// A mean of money moves in cents.
constexpr double CENT = 0.01;

std::uint64_t chunk_start(std::uint64_t c) {
    static const std::vector<std::uint64_t> growing = [] {
        std::vector<std::uint64_t> starts{0};
        for (std::uint64_t size = 1; size < CHUNK; size = std::min(CHUNK, size + (size + 7) / 8))
            starts.push_back(starts.back() + size);
        return starts;
    }();
    if (c < growing.size()) return growing[c];
    return growing.back() + CHUNK * (c - (growing.size() - 1));
}

struct Sums {
    std::array<std::uint64_t, 4> stops{};
    double net = 0, net_squares = 0;
    double spins = 0, spins_squares = 0;
    double staked = 0, staked_squares = 0;
    std::array<std::uint64_t, SPINS_LADDER.size()> over{};  // sessions longer than each n of the ladder

    void add(const Sums& o) {
        for (int s = 0; s < 4; ++s) stops[s] += o.stops[s];
        for (std::size_t i = 0; i < over.size(); ++i) over[i] += o.over[i];
        net += o.net;
        net_squares += o.net_squares;
        spins += o.spins;
        spins_squares += o.spins_squares;
        staked += o.staked;
        staked_squares += o.staked_squares;
    }
};

// One chunk's sessions: their sums, and how many ended at each net (in cents).
struct Chunk {
    Sums sums;
    std::map<std::int64_t, std::uint64_t> nets;
};

// Plays chunks 0, 1, ... of the sessions seeded first_seed + i, i < limit, on
// the work's threads until the last or until the work is cancelled; returns
// the chunks that finished, by number.
std::map<std::uint64_t, Chunk> play_chunks(const Setting& setting, std::uint64_t first_seed, std::uint64_t limit,
                                           BackgroundWork& work) {
    std::atomic<std::uint64_t> next_chunk{0};
    std::mutex finishing;
    std::map<std::uint64_t, Chunk> finished;
    const std::int64_t start = CentsMoney::round2(setting.balance);
    const SeededSessions seeded(setting);
    work.run(worker_threads(), [&](unsigned) {
        for (std::uint64_t c; !work.cancelled() && chunk_start(c = next_chunk.fetch_add(1)) < limit;) {
            Chunk chunk;
            Sums& sums = chunk.sums;
            const std::uint64_t end = std::min(limit, chunk_start(c + 1));
            for (std::uint64_t i = chunk_start(c); i < end; ++i) {
                const SessionOutcome o = seeded.play(first_seed + i, work);
                ++sums.stops[static_cast<int>(o.stop)];
                const std::int64_t net_cents = CentsMoney::round2(o.final_balance) - start;
                ++chunk.nets[net_cents];
                const double net = currency_of(net_cents), spins = static_cast<double>(o.spins);
                sums.net += net;
                sums.net_squares += net * net;
                sums.spins += spins;
                sums.spins_squares += spins * spins;
                sums.staked += o.staked;
                sums.staked_squares += o.staked * o.staked;
                for (std::size_t k = 0; k < SPINS_LADDER.size() && o.spins > SPINS_LADDER[k]; ++k) ++sums.over[k];
            }
            work.add_done(static_cast<double>(end - chunk_start(c)));
            const std::lock_guard lock(finishing);
            finished.emplace(c, std::move(chunk));
        }
    });
    return finished;
}

// The figures of the unbroken run of chunks from the first, in their order.
Sample figures_of(const std::map<std::uint64_t, Chunk>& chunks, std::uint64_t limit, std::uint64_t first_seed) {
    Sums all;
    std::map<std::int64_t, std::uint64_t> nets;
    std::uint64_t sessions = 0;
    for (std::uint64_t c = 0; chunks.count(c) != 0; ++c) {
        const Chunk& chunk = chunks.at(c);
        all.add(chunk.sums);
        for (const auto& [net, count] : chunk.nets) nets[net] += count;
        sessions = std::min(limit, chunk_start(c + 1));
    }
    const double n = static_cast<double>(sessions);
    Sample out;
    out.first_seed = first_seed;
    out.sessions = sessions;
    for (int s = 0; s < 4; ++s) {
        const double k = static_cast<double>(all.stops[s]);
        out.law.p_stop[s] = k / n;
        out.share_halfwidth[s] = share_cover(k, n);
        out.share_wilson[s] = wilson(k, n);
    }
    out.law.expected_net = all.net / n;
    out.law.expected_spins = all.spins / n;
    out.law.expected_staked = all.staked / n;
    for (const auto& [net, count] : nets) out.law.net_law.emplace_back(net, static_cast<double>(count) / n);
    for (std::size_t k = 0; k < SPINS_LADDER.size(); ++k)
        out.spins_over.emplace_back(SPINS_LADDER[k], static_cast<double>(all.over[k]) / n);
    out.net_halfwidth = mean_halfwidth(all.net, all.net_squares, n, CENT);
    // A mean of whole spins moves in steps of 1 / n.
    out.spins_halfwidth = mean_halfwidth(all.spins, all.spins_squares, n, 1 / n);
    out.staked_halfwidth = mean_halfwidth(all.staked, all.staked_squares, n, CENT);
    return out;
}

}  // namespace

std::optional<Sample> sample(const Setting& setting, std::uint64_t sessions, BackgroundWork& work) {
    work.set_total(static_cast<double>(sessions));
    const auto chunks = play_chunks(setting, 1, sessions, work);
    if (work.timed_out()) return std::nullopt;
    return figures_of(chunks, sessions, 1);
}

std::optional<Sample> sample_for(const Setting& setting, double seconds, std::uint64_t first_seed,
                                 BackgroundWork& work) {
    // No more sessions than seeds.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - first_seed;
    work.end_within(seconds);
    work.set_total(0);  // its share done is the share of its time gone
    const auto chunks = play_chunks(setting, first_seed, limit, work);
    Sample out = figures_of(chunks, limit, first_seed);
    if (out.sessions < 2) return std::nullopt;
    return out;
}

}  // namespace varnel::analysis
