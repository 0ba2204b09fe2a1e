// Settings that differ only in goal and loss limit, solved together: their
// excursions differ only in the room down to the floor.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "analysis/excursions.hpp"
#include "analysis/peak_combiner.hpp"

namespace varnel::analysis {

namespace {

// A float holds a whole number of quarters exactly (below 2^53 of them), and
// sums and differences of such floats are exact: the stop rules then compare
// the cents themselves.
bool whole_quarters(std::int64_t cents) { return cents % 25 == 0; }

}  // namespace

std::vector<std::optional<SessionLaw>> ExcursionSolver::solve_family(const std::vector<Setting>& family,
                                                                     double max_work,
                                                                     BackgroundWork& background) const {
    std::vector<std::optional<SessionLaw>> laws(family.size());
    struct Member {
        Limits<SessionCents> limits;
        std::int64_t peaks = 0;
        std::int64_t room0 = 0;
    };
    std::vector<Member> members;
    bool rooms_decide = whole_quarters(start_) && whole_quarters(unit_);
    for (const Setting& setting : family) {
        Member m{limits_of(setting)};
        if (m.limits.initial_balance.cents != start_ || m.limits.goal.cents > limits_.goal.cents ||
            m.limits.max_loss.cents > limits_.max_loss.cents)
            throw std::logic_error("a family's settings share the balance and reach no wider than its solver");
        while (!m.limits.goal_reached(SessionCents::of(start_ + m.peaks * unit_))) ++m.peaks;
        m.room0 = m.limits.max_loss.cents / unit_;
        rooms_decide = rooms_decide && whole_quarters(m.limits.goal.cents) && whole_quarters(m.limits.max_loss.cents);
        members.push_back(m);
    }

    if (!rooms_decide) {
        // Each on its own, cheapest first, while the work may go on.
        std::vector<std::pair<double, std::size_t>> order;
        std::vector<std::optional<ExcursionSolver>> solvers(family.size());
        for (std::size_t i = 0; i < family.size(); ++i) {
            solvers[i] = plan(family[i]);
            if (solvers[i]) order.emplace_back(solvers[i]->work(), i);
        }
        std::sort(order.begin(), order.end());
        double spent = 0;
        for (const auto& [work, i] : order) {
            if (background.cancelled() || (spent += work) > max_work) break;
            SessionLaw law = solvers[i]->solve(background);
            if (!background.cancelled()) laws[i] = std::move(law);
        }
        return laws;
    }

    // Every room from the narrowest a member starts at to the widest it reaches,
    // within max_work from the narrowest up.
    std::int64_t lo = -1, hi = -1;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        if (m.peaks == 0) {
            laws[i] = at_once(m.limits);
            continue;
        }
        lo = lo < 0 ? m.room0 : std::min(lo, m.room0);
        hi = std::max(hi, m.room0 + m.peaks - 1);
    }
    if (lo < 0) return laws;
    double planned = 0;
    std::vector<double> work_of;
    for (std::int64_t r = lo; r <= hi; ++r) {
        const double w = room_work(r);
        if (planned + w > max_work) break;
        work_of.push_back(w);
        planned += w;
    }
    hi = lo + static_cast<std::int64_t>(work_of.size()) - 1;

    std::vector<std::optional<PeakCombiner>> combiners(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].peaks > 0) combiners[i].emplace(members[i].limits, unit_, members[i].peaks, members[i].room0);
    std::vector<std::shared_ptr<const Excursion>> ready(work_of.size());
    for (const auto& [r, x] : tried_)
        if (r >= lo && r <= hi) {
            ready[static_cast<std::size_t>(r - lo)] = x;
            planned -= work_of[static_cast<std::size_t>(r - lo)];
        }
    std::mutex mutex;
    std::int64_t lent = lo;  // rooms below this are lent to every member that needs them
    const auto lend_ready = [&] {
        while (lent <= hi && ready[static_cast<std::size_t>(lent - lo)]) {
            const std::shared_ptr<const Excursion> x = std::move(ready[static_cast<std::size_t>(lent - lo)]);
            for (std::size_t i = 0; i < members.size(); ++i)
                if (combiners[i] && !combiners[i]->complete() && members[i].room0 + combiners[i]->next() == lent)
                    combiners[i]->add(*x);
            ++lent;
        }
    };
    background.set_total(planned);
    // Rooms in groups of neighbours from the narrowest, solved at once where lanes serve.
    std::atomic<std::int64_t> next_group{0};
    const auto group = static_cast<std::int64_t>(LANES);
    background.run(worker_threads(), [&](unsigned) {
        for (std::int64_t first; (first = lo + group * next_group++) <= hi && !background.cancelled();) {
            const std::int64_t count = std::min(group, hi + 1 - first);
            std::array<Excursion, LANES> x;
            run_rooms(first, static_cast<std::size_t>(count), NO_STATE_CAP, x, background);
            const std::lock_guard lock(mutex);
            for (std::int64_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(first + i - lo);
                if (ready[at]) continue;  // solved when the work was planned
                background.add_done(work_of[at]);
                ready[at] = std::make_shared<Excursion>(std::move(x[static_cast<std::size_t>(i)]));
            }
            lend_ready();
        }
    });
    lend_ready();
    for (std::size_t i = 0; i < members.size(); ++i)
        if (combiners[i] && combiners[i]->complete()) laws[i] = combiners[i]->law();
    return laws;
}

}  // namespace varnel::analysis
