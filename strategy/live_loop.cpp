/*
 * Runs a live session phase by phase, putting each question to the host by name and keeping all
 * that passes between phases in one LiveState. start_session builds that state, and the other
 * functions change it in place. The recent results must be read before the betting loop, because
 * they decide the first side and reading them clears the list. In the loop a stake is sized,
 * checked against the limits, placed and debited, then settled once a result can be read. The loop
 * does not report which condition ended it.
 */
#include "strategy/live_loop.hpp"

#include "pyglue/numbers.hpp"
#include "strategy/clock.hpp"
#include "strategy/host/drovane.hpp"
#include "strategy/stake_placement.hpp"

namespace varnel {

using pyglue::Ref;

namespace {

// Pause after the host reports betting closed, before asking whether the result is readable.
constexpr double kClosedPause = 0.2;
// Pause between the two announcements of the light wait (an int, as written).
constexpr long kAnnouncementPause = 7;
// How many results the table shows; position 1 is the newest.
constexpr long kRecentPositions = 13;

// The answer is never cached, so the same question can get a different answer later in the same
// pass.
bool ask(const LiveState& state, const char* question) {
    Ref answer = host::drovane(state.module(), question, state.casino(), state.table());
    return pyglue::truthy(answer.get());
}

// The host's answer is normalized here, so later comparisons and win checks work on ResultNumber
// and not on host objects.
ResultNumber read_result(const LiveState& state, long position) {
    Ref where = pyglue::new_int(position);
    Ref result = host::drovane(state.module(), "result_check", state.casino(), state.table(), where.get());
    return normalize_result(result.get());
}

// Betting closed, a short pause, then whether the result can be read now.
bool result_ready(const LiveState& state) {
    // While betting is still open this returns at once, without the pause or the second question.
    if (!ask(state, "bet_time_closed")) return false;
    clock::sleep_float(state.module(), kClosedPause);
    return ask(state, "can_I_bet");
}

}  // namespace

LiveState start_session(const Session& session, LiveArgs args, std::vector<Ref> progression) {
    Ref start_time = clock::wall_clock(session.module());
    Ref label = pyglue::new_str("Varnel");
    // The amounts are rounded in place before anything reads them, so the progression below starts
    // from the rounded initial balance. It must also be built before args is moved into the state.
    args.initial_balance = pyglue::round2(args.initial_balance.get());
    args.max_loss = pyglue::round2(args.max_loss.get());
    args.goal = pyglue::round2(args.goal.get());
    StakeProgression stakes(args.base_unit.get(), std::move(progression), args.initial_balance.get());
    Ref spins = pyglue::check(PyList_New(0));
    Ref balances = pyglue::check(PyList_New(0));
    return LiveState{
        .session = session,
        .args = std::move(args),
        .start_time = std::move(start_time),
        .label = std::move(label),
        .progression = std::move(stakes),
        .spin = 1,
        .spins = std::move(spins),
        .balances = std::move(balances),
        .live_graph = std::nullopt,
        .recent = {},
    };
}

void wait_for_light(LiveState& state) {
    bool mute_called = false;
    bool message_told = false;
    while (ask(state, "is_light")) {
        if (!mute_called) {
            host::drovane(state.module(), "mute", state.casino(), state.table());
            mute_called = true;
        }
        if (!message_told) {
            host::drovane(state.module(), "speak_message");
            clock::sleep_int(state.module(), kAnnouncementPause);
            host::drovane(state.module(), "speak_message");
            message_told = true;
        }
    }
}

void open_window(LiveState& state) {
    // Without live statistics live_graph stays empty and no window is opened.
    if (!pyglue::truthy(state.args.live_stats.get())) return;
    state.live_graph = host::LiveGraph::open(state.module(), state.label.get(), state.args.initial_balance.get());
    // The first point on lists of its own: spins and balances stay empty.
    Ref xs = pyglue::check(Py_BuildValue("[i]", 0));
    // The O format takes its own reference to the balance, so the list and the settings share one
    // object safely released by each.
    Ref ys = pyglue::check(Py_BuildValue("[O]", state.args.initial_balance.get()));
    Ref no_stake = pyglue::new_int(0);
    state.live_graph->update_graph(state.label.get(), xs.get(), ys.get(), no_stake.get());
    state.live_graph->keep_alive();
}

void read_recent_results(LiveState& state) {
    state.recent.clear();
    if (result_ready(state)) {
        // Counting down from 13 to 1 puts the oldest result first and the newest at the back, the
        // order in which the betting loop appends.
        for (long position = kRecentPositions; position >= 1; --position)
            state.recent.push_back(read_result(state, position));
    }
    if (result_ready(state)) {
        // A result may have arrived during the second wait. Results are compared by value: after a
        // history ending in 17, a newest result of 4 is added, while another 17 counts as already
        // read. If the first wait found nothing readable, this one result is the whole history.
        const ResultNumber r_last = read_result(state, 1);
        if (state.recent.empty() || state.recent.back() != r_last) state.recent.push_back(r_last);
    }
}

void betting_loop(LiveState& state) {
    Ref even_chance = pyglue::new_str("even_chance");
    for (;;) {
        const Side side = state.session.choose_side(state.recent);
        const StakeProgression::Stake stake = state.progression.next_stake();
        // Borrowed from stake, which lives until the end of the pass, so the pointer must not be
        // kept beyond it.
        PyObject* stake_ec = stake.stake_ec.get();

        if (state.stake_crosses_floor(stake_ec)) break;
        if (state.goal_reached()) break;
        Ref stake_as_float = pyglue::check(PyNumber_Float(stake_ec));
        // The table limit comes last, so it is not checked once the floor or the goal has ended
        // the session.
        if (!state.session.table_limit_ok(even_chance.get(), stake_as_float.get())) break;

        bool placed_bet = false;
        // With betting closed the pass goes on without a stake; a result read below is then still
        // counted and remembered, but the progression does not move.
        if (ask(state, "can_I_bet")) {
            // The point is added before the debit, so it shows the balance without this stake
            // taken off.
            state.add_graph_point();
            if (const host::LiveGraph* window = state.window()) {
                window->update_graph(state.label.get(), state.spins.get(), state.balances.get(), stake_ec);
                window->keep_alive();
            }
            // The debit follows placement, so an exception while placing leaves the balance
            // untouched.
            place_stake(state, side, stake_ec);
            state.progression.debit_stake(stake_ec);
            placed_bet = true;
        }

        if (result_ready(state)) {
            ++state.spin;
            const ResultNumber r = read_result(state, 1);
            state.recent.push_back(r);
            if (placed_bet) {
                // The stake has already left the balance, so a win needs its amount to pay out and
                // a loss only moves the progression.
                if (is_win_side(side, r))
                    state.progression.settle_win(stake_ec);
                else
                    state.progression.settle_loss();
            }
        }

        if (state.below_floor()) break;
        if (state.goal_reached()) break;
    }
}

}  // namespace varnel
