"""The offline estimates in plain Python, written as directly as they read.

This is the baseline the benchmark measures the module against and the
reference the tests hold it to, draw for draw. It reads its globals
``random`` and ``Drovane`` at each use, as the module reads its attributes,
so a test can replace either here just as it does on the module.
"""
import random

Drovane = None  # set by the caller: any object with get_base_units(casino, table, currency)


def Varnel_Simulator(base_unit, initial_balance, goal, max_loss):
    winning_numbers = [8, 11, 17, 20, 27, 30, 31, 34]
    initial_balance = round(initial_balance, 2)
    balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    index = 0
    prog = [1, 1, 1, 1, 2, 2, 3, 4, 5, 6, 8, 10, 13, 17, 22, 29, 37, 48, 62, 80, 104, 134, 173,
            224, 290, 375, 485]
    bet_amount = round((8 * base_unit) * prog[index], 2)
    while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        number = random.randint(0, 36)
        if number in winning_numbers:
            balance = balance + (36 * base_unit) * prog[index]
            balance = round(balance, 2)
            index = 0
        else:
            index += 1
            if index >= len(prog):
                break
        bet_amount = round((8 * base_unit) * prog[index], 2)
    if balance >= initial_balance + goal:
        return "yes"
    elif balance - bet_amount < initial_balance - max_loss:
        return "no"
    else:
        return None


def success_percentage(base_unit, initial_balance, goal, max_loss):
    result = 0
    repetition = 10000
    for _ in range(repetition):
        if Varnel_Simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return result * 100 / repetition


def Varnel_Percentage(base_unit, initial_balance, goal, max_loss):
    print("Please wait while calculating the probability ...")
    return success_percentage(base_unit, initial_balance, goal, max_loss)


def Varnel_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss):
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Drovane.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(success_percentage(base_unit, initial_balance, goal, max_loss))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return base_units[index], max_percentage
