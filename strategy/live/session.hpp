// One session at one table, from its start to its close-out, with its phases
// as methods. The same code plays the host's live table and the native
// simulated one: it is written against the four interfaces of
// interfaces.hpp (money, table, clock, record).
#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "strategy/live/interfaces.hpp"
#include "strategy/live/limits.hpp"
#include "strategy/live/stake_progression.hpp"
#include "strategy/wheel.hpp"

namespace varnel {

template <class Money, class Table, class Clock, class Record>
    requires SessionMoney<Money> && SessionClock<Clock> && SessionTable<Table, typename Money::Value, Clock> &&
             SessionRecord<Record, typename Money::Value, Clock>
class LiveSession {
public:
    using Value = typename Money::Value;
    using Result = typename Table::Result;

    struct Settings {
        Mode mode;
        Value base_unit;
        std::vector<Value> progression;  // at least one entry
        Value initial_balance;           // the three amounts are rounded at the start
        Value goal;
        Value max_loss;
    };

    // The session starts here: its wall-clock start, the rounding of the money settings and
    // a fresh progression, so that nothing of it is ever missing.
    LiveSession(Money money, Table& table, Clock& clock, Record& record, Settings settings)
        : money_(std::move(money)),
          table_(table),
          clock_(clock),
          record_(record),
          mode_(settings.mode),
          start_time_(clock_.now()),
          limits_(rounded_limits(money_, settings)),
          stakes_(money_, std::move(settings.base_unit), std::move(settings.progression), limits_.initial_balance) {}

    // Plays the whole session, once, and says why it stopped.
    Stop play() {
        wait_for_light();
        open_window();
        read_recent_results();
        betting_loop();
        close_out();
        return *stop_;
    }

    const Value& balance() const { return stakes_.balance(); }
    long long spins() const { return spin_ - 1; }
    // The stake the session would size next.
    Value next_stake() const { return stakes_.next_stake(); }

private:
    // Pause after the host reports betting closed, before asking whether the result is readable.
    static constexpr double CLOSED_PAUSE = 0.2;
    // Pause between the two announcements of the light wait (an int, as written).
    static constexpr long ANNOUNCEMENT_PAUSE = 7;

    // Rounded in this order: the host's round may be watched.
    static Limits<Value> rounded_limits(const Money& money, const Settings& settings) {
        Limits<Value> limits{};
        limits.initial_balance = money.round2(settings.initial_balance);
        limits.max_loss = money.round2(settings.max_loss);
        limits.goal = money.round2(settings.goal);
        return limits;
    }

    // While the host reports the light: mute once, two announcements 7 s apart once.
    void wait_for_light() {
        bool mute_called = false;
        bool message_told = false;
        while (table_.is_light()) {
            if (!mute_called) {
                table_.mute();
                mute_called = true;
            }
            if (!message_told) {
                table_.speak_message();
                clock_.sleep(ANNOUNCEMENT_PAUSE);
                table_.speak_message();
                message_told = true;
            }
        }
    }

    void open_window() { record_.open_window(limits_.initial_balance); }

    // The table's recent results before the first stake: the whole history,
    // then the newest result once more unless it is the one already last.
    void read_recent_results() {
        recent_.clear();
        if (result_ready()) {
            for (long position = HISTORY; position >= 1; --position)
                recent_.push_back(table_.result(position));
        }
        if (result_ready()) {
            Result r_last = table_.result(1);
            if (recent_.empty() || recent_.back() != r_last) recent_.push_back(std::move(r_last));
        }
    }

    // Passes until a stop condition holds.
    void betting_loop() {
        for (;;) {
            const Side side = choose_side(mode_, recent_);
            const Value stake = stakes_.next_stake();
            stop_ = limits_.stop_before_stake(balance(), stake,
                                              [&](const Value& s) { return table_.within_table_max(s); });
            if (stop_) return;

            bool placed_bet = false;
            if (table_.can_bet()) {
                add_graph_point();
                record_.show(stake);
                place_stake(side, stake);
                stakes_.debit_stake(stake);
                placed_bet = true;
            }

            if (result_ready()) {
                ++spin_;
                recent_.push_back(table_.result(1));
                if (placed_bet) {
                    if (is_win_side(side, recent_.back()))
                        stakes_.settle_win(stake);
                    else
                        stakes_.settle_loss();
                }
            }

            stop_ = limits_.stop_after_result(balance());
            if (stop_) return;
        }
    }

    // The stake, rounded, put on its side as the table places chips; the
    // balance is not touched here.
    void place_stake(Side side, const Value& stake) {
        table_.place_stake(side, money_.round2(stake), balance(), limits_.initial_balance, clock_);
    }

    // The last graph point, the outcome label, and what the record keeps of the session.
    void close_out() {
        add_graph_point();
        record_.show_end();
        record_.close(limits_.outcome_label(balance()), start_time_, limits_, balance(), clock_);
    }

    // Betting closed, a short pause, then whether the result can be read now.
    bool result_ready() {
        if (!table_.bet_time_closed()) return false;
        clock_.sleep(CLOSED_PAUSE);
        return table_.can_bet();
    }

    void add_graph_point() { record_.add_point(spin_ - 1, balance()); }

    Money money_;
    Table& table_;
    Clock& clock_;
    Record& record_;
    Mode mode_;
    typename Clock::Time start_time_;
    Limits<Value> limits_;
    StakeProgression<Money> stakes_;
    RecentResults<Result> recent_;  // oldest first (a native session keeps only the newest)
    long long spin_ = 1;          // 1 + the results read inside the loop
    std::optional<Stop> stop_;
};

}  // namespace varnel
