"""The staking and stop rules of a session in plain Python, written from the
rules in words, for the tests to hold every implementation to: the live
session, the native table and the exact odds.

Money is worked exactly as a Python session works it: round(x, 2) on the
values as they come (ints stay ints, floats stay floats).

- A stake is the base unit x the progression's current entry x the cycle
  multiplier (which starts at 1), rounded to cents.
- A lost stake steps one entry forward; losing the last entry starts a new
  cycle from the first entry with the multiplier one higher. A won stake steps
  one entry back (never before the first) and pays the stake again; a win that
  lifts the balance to its high (or back to it) starts again from the first
  entry with the multiplier at 1.
- Before a stake the session stops when that stake would take the balance
  below the loss floor (start minus the loss limit), when the balance has
  reached the goal (start plus the goal), or when the stake is above the
  table's maximum; after a result, when the balance is below the loss floor
  or at the goal.
- The label of the end: "Won" at the goal, "Lost" below the floor, "Tied" at
  the start balance, "Table Limit" anywhere else.
"""
from fractions import Fraction
from typing import NamedTuple

RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
SIDES = ("red", "black", "even", "odd", "low", "high")
# A follow-the-winner mode stakes on the side of the newest non-zero result
# (the first side when there is none).
FOLLOW = {"ftw color": ("red", "black"), "ftw parity": ("even", "odd"), "ftw range": ("high", "low")}
HISTORY = 13  # results the table shows before the first stake
P_WIN = Fraction(18, 37)  # an even-chance side holds 18 of the 37 pockets


class Setting(NamedTuple):
    mode: str
    progression: list
    base_unit: float
    balance: float
    goal: float
    loss_limit: float
    table_max: float


class State(NamedTuple):
    balance: float
    peak: float
    step: int
    cycle: int


class Rules:
    """The rules of one setting, on its rounded start balance, goal and loss limit."""

    def __init__(self, setting):
        self.setting = setting
        self.start = round(setting.balance, 2)
        self.floor = self.start - round(setting.loss_limit, 2)
        self.target = self.start + round(setting.goal, 2)

    def first_state(self):
        return State(self.start, self.start, 0, 1)

    def stake(self, state):
        s = self.setting
        return round(s.base_unit * s.progression[state.step] * state.cycle, 2)

    def stop_before_stake(self, state, stake):
        if state.balance - stake < self.floor:
            return "loss_limit"
        if state.balance >= self.target:
            return "goal"
        if stake > self.setting.table_max:
            return "table_max"
        return None

    def settle(self, state, stake, won):
        balance, peak, step, cycle = state
        balance = round(balance - stake, 2)
        if won:
            balance = round(balance + round(2 * stake, 2), 2)
            step = max(step - 1, 0)
            if balance >= peak:
                peak, step, cycle = balance, 0, 1
        elif step + 1 < len(self.setting.progression):
            step += 1
        else:
            step, cycle = 0, cycle + 1
        return State(balance, peak, step, cycle)

    def stop_after_result(self, balance):
        if balance < self.floor:
            return "floor"
        if balance >= self.target:
            return "goal"
        return None

    def label(self, balance):
        if balance >= self.target:
            return "Won"
        if balance < self.floor:
            return "Lost"
        if balance == self.start:
            return "Tied"
        return "Table Limit"


def wins(side, number):
    """Zero loses on every side; low is 1 to 18, high 19 to 36."""
    if number == 0:
        return False
    return {"red": number in RED, "black": number not in RED, "even": number % 2 == 0,
            "odd": number % 2 == 1, "low": number <= 18, "high": number >= 19}[side]


def side_for(mode, recent):
    if mode in SIDES:
        return mode
    first, other = FOLLOW[mode]
    newest = next((n for n in reversed(recent) if n != 0), None)
    return first if newest is None or wins(first, newest) else other


class Session(NamedTuple):
    outcome: str  # the host's label, or None when the numbers ran out first
    stop: str     # goal, loss_limit, table_max, floor, or ran_out
    final_balance: float
    spins: int
    stakes: list
    balances: list  # before each stake, then the final balance


def play(setting, numbers):
    """One session on a table that shows `numbers` in order: the first 13 as
    its history, the next while the session reads the table, then one for
    each stake. `numbers` may be any iterable, an endless one included."""
    rules = Rules(setting)
    numbers = iter(numbers)
    recent = [next(numbers) for _ in range(HISTORY)]
    read = next(numbers)
    if read != recent[-1]:
        recent.append(read)
    state = rules.first_state()
    stakes, balances = [], []
    while True:
        stake = rules.stake(state)
        stop = rules.stop_before_stake(state, stake)
        if stop:
            break
        number = next(numbers, None)
        if number is None:
            return Session(None, "ran_out", state.balance, len(stakes), stakes, balances + [state.balance])
        side = side_for(setting.mode, recent)
        stakes.append(stake)
        balances.append(state.balance)
        recent.append(number)
        state = rules.settle(state, stake, wins(side, number))
        stop = rules.stop_after_result(state.balance)
        if stop:
            break
    return Session(rules.label(state.balance), stop, state.balance, len(stakes), stakes,
                   balances + [state.balance])


def exact_odds(setting):
    """The session as an absorbing Markov chain over State, solved exactly in
    fractions: the chance of each stop, the expected net result, spins and
    total staked, and the law of the net result as [(net, p)], net ascending."""
    rules = Rules(setting)
    # Each state's equation: x = ends + sum of p * x(next), with `ends` the
    # one-step terms: the chance of ending at (stop, balance), 1 spin and the stake.
    index = {rules.first_state(): 0}
    states = [rules.first_state()]
    rows = []
    for state in states:  # grows while it is walked
        links, ends = {}, {}
        stake = rules.stake(state)
        stop = rules.stop_before_stake(state, stake)
        if stop:
            ends[(stop, state.balance)] = Fraction(1)
        else:
            ends["spins"] = Fraction(1)
            ends["staked"] = Fraction(stake)
            for won, p in ((True, P_WIN), (False, 1 - P_WIN)):
                after = rules.settle(state, stake, won)
                stop = rules.stop_after_result(after.balance)
                if stop:
                    key = (stop, after.balance)
                    ends[key] = ends.get(key, 0) + p
                else:
                    if after not in index:
                        index[after] = len(states)
                        states.append(after)
                    j = index[after]
                    links[j] = links.get(j, 0) + p
        rows.append((links, ends))

    solution = _solve(rows)[0]
    net_law = {}
    for key, p in solution.items():
        if isinstance(key, tuple):
            net = key[1] - rules.start
            net_law[net] = net_law.get(net, 0) + p
    stops = {f"p_{stop}": sum((p for key, p in solution.items() if isinstance(key, tuple) and key[0] == stop),
                              Fraction(0))
             for stop in ("goal", "loss_limit", "table_max", "floor")}
    expected_final = sum(p * Fraction(key[1]) for key, p in solution.items() if isinstance(key, tuple))
    return {
        "states": len(states),
        **{name: float(p) for name, p in stops.items()},
        "expected_net": float(expected_final - Fraction(rules.start)),
        "expected_spins": float(solution.get("spins", 0)),
        "expected_staked": float(solution.get("staked", 0)),
        "net_law": [(net, float(p)) for net, p in sorted(net_law.items())],
    }


def _solve(rows):
    """x_i = ends_i + sum of p_ij x_j for every i, by substitution: each
    state, the last found first, is put into every equation that names it.
    What is left of each equation is its solution."""
    rows = [(dict(links), dict(ends)) for links, ends in rows]
    named_by = [set() for _ in rows]
    for i, (links, _) in enumerate(rows):
        for j in links:
            named_by[j].add(i)
    for k in reversed(range(len(rows))):
        links_k, ends_k = rows[k]
        loop = links_k.pop(k, 0)
        named_by[k].discard(k)
        if loop:  # x_k = (ends_k + the rest) / (1 - loop)
            links_k = {j: p / (1 - loop) for j, p in links_k.items()}
            ends_k = {key: v / (1 - loop) for key, v in ends_k.items()}
            rows[k] = (links_k, ends_k)
        for i in named_by[k]:
            links_i, ends_i = rows[i]
            p = links_i.pop(k)
            for j, q in links_k.items():
                links_i[j] = links_i.get(j, 0) + p * q
                named_by[j].add(i)
            for key, v in ends_k.items():
                ends_i[key] = ends_i.get(key, 0) + p * v
        named_by[k].clear()
    return [ends for _, ends in rows]
