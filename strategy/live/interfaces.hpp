// What a live session is played against, as concepts: the kind of money it
// counts in, and the table, clock and record it talks to. The host's
// adapters (strategy/host/) and the native table (analysis/) model them.
#pragma once
#include <concepts>

#include "strategy/live/limits.hpp"
#include "strategy/wheel.hpp"

namespace varnel {

// A value the staking and stop rules can work with: sums and differences of
// balances and stakes, a stake doubled, and their comparisons.
template <class V>
concept MoneyValue = std::semiregular<V> && requires(const V& a, const V& b) {
    { a + b } -> std::convertible_to<V>;
    { a - b } -> std::convertible_to<V>;
    { 2 * a } -> std::convertible_to<V>;
    { a < b } -> std::convertible_to<bool>;
    { a >= b } -> std::convertible_to<bool>;
    { a == b } -> std::convertible_to<bool>;
};

// The kind of number a session is played in (money.hpp): its value type
// (balances and stakes), its unit type (the base unit and the progression's
// entries, which size a stake with the cycle multiplier) and round(x, 2),
// which gives a value.
template <class M>
concept SessionMoney =
    std::move_constructible<M> && MoneyValue<typename M::Value> && std::copyable<typename M::Unit> &&
    requires(const M& money, const typename M::Value& x, const typename M::Unit& unit, long long multiplier) {
        { money.round2(x) } -> std::same_as<typename M::Value>;
        { money.round2(unit * unit * multiplier) } -> std::same_as<typename M::Value>;
    };

// A result as the wheel's rules read it (wheel.hpp).
template <class R>
concept SpinResult = std::copyable<R> && requires(const R& r, NumberSet set) {
    { in_pockets(r) } -> std::convertible_to<bool>;
    { is_member(set, r) } -> std::convertible_to<bool>;
    { r != r } -> std::convertible_to<bool>;
};

// The session's time: the wall clock at its start, and its pauses, written
// as whole seconds or as fractions.
template <class C>
concept SessionClock = requires(C& clock, long seconds, double fraction) {
    typename C::Time;
    { clock.now() } -> std::convertible_to<typename C::Time>;
    clock.sleep(seconds);
    clock.sleep(fraction);
};

// The table: the light and its announcements, the betting window, the
// results (position 1 is the newest), the even-chance maximum, and the
// placing of a stake (side, stake, balance, initial balance).
template <class T, class Value, class Clock>
concept SessionTable = SpinResult<typename T::Result> &&
                       requires(T& table, const Value& amount, long position, Side side, Clock& clock) {
                           { table.is_light() } -> std::convertible_to<bool>;
                           table.mute();
                           table.speak_message();
                           { table.can_bet() } -> std::convertible_to<bool>;
                           { table.bet_time_closed() } -> std::convertible_to<bool>;
                           { table.result(position) } -> std::convertible_to<typename T::Result>;
                           { table.within_table_max(amount) } -> std::convertible_to<bool>;
                           table.place_stake(side, amount, amount, amount, clock);
                       };

// What the session leaves behind: the window opened on the initial balance,
// a graph point (spin, balance) before each stake, the stake shown, the end
// shown, and the close-out (outcome label, start time, limits, balance).
template <class R, class Value, class Clock>
concept SessionRecord = requires(R& record, const Value& amount, long long spin, const char* outcome,
                                 const typename Clock::Time& start, const Limits<Value>& limits, Clock& clock) {
    record.open_window(amount);
    record.add_point(spin, amount);
    record.show(amount);
    record.show_end();
    record.close(outcome, start, limits, amount, clock);
};

}  // namespace varnel
