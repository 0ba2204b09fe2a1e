"""Figures from simulated sessions and their 95 % intervals: the half-widths that
render/formats.py rounds a figure to, and the check whether two estimates differ by
more than their noise."""
import math



def z95():
    """The engine's 95 % z, so the demo's intervals and the engine's agree. Read when asked:
    this module is imported before the built modules are put on the path."""
    import varnel_lab
    return varnel_lab.Z95


def max_drawdown(balances):
    """The largest fall of a balance from its running peak."""
    peak, worst = balances[0], 0
    for b in balances:
        peak = max(peak, b)
        worst = max(worst, peak - b)
    return worst


def share_halfwidth(count, n):
    """95 % half-width of a share, in percentage points (normal approximation)."""
    p = count / n
    return 100 * z95() * math.sqrt(p * (1 - p) / n)


def wilson_upper(count, n):
    """Upper end of the 95 % Wilson interval, in percent: for shares of none or all."""
    z = z95()
    p, z2 = count / n, z * z
    centre = (p + z2 / (2 * n)) / (1 + z2 / n)
    half = z * math.sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n)
    return 100 * (centre + half)


def mean_halfwidth(values):
    n = len(values)
    if n < 2:
        return math.inf
    mean = sum(values) / n
    var = sum((v - mean) ** 2 for v in values) / (n - 1)
    return z95() * math.sqrt(var / n)


def within_noise(p1, p2, n1, n2):
    """Whether two success percentages from n1 and n2 runs differ by less than the noise.

    Returns (difference, 95 % half-width of the difference), both in points."""
    a, b = p1 / 100, p2 / 100
    half = 100 * z95() * math.sqrt(a * (1 - a) / n1 + b * (1 - b) / n2)
    return abs(p1 - p2), half
