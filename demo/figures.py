"""Figures from simulated sessions with their 95 % intervals, written so that noise
never reads as a difference: a figure keeps only the digits its interval supports."""
import math

Z95 = 1.96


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
    return 100 * Z95 * math.sqrt(p * (1 - p) / n)


def wilson_upper(count, n):
    """Upper end of the 95 % Wilson interval, in percent: for shares of none or all."""
    p, z2 = count / n, Z95 * Z95
    centre = (p + z2 / (2 * n)) / (1 + z2 / n)
    half = Z95 * math.sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n)
    return 100 * (centre + half)


def mean_halfwidth(values):
    n = len(values)
    if n < 2:
        return math.inf
    mean = sum(values) / n
    var = sum((v - mean) ** 2 for v in values) / (n - 1)
    return Z95 * math.sqrt(var / n)


def decimals_for(half):
    """Digits after the point that show a half-width with one significant digit, or two
    when it starts with 1 or 2 (1.5 rounded to 2 would overstate it by a third)."""
    if not math.isfinite(half) or half <= 0:
        return 2
    power = math.floor(math.log10(half))
    lead = half / 10 ** power
    return max(0, min(3, -power + (1 if lead < 2.95 else 0)))


def pm(value, half, unit=""):
    """'60.8 % ± 1.0' style: the value rounded to what its interval supports."""
    d = decimals_for(half)
    unit = f" {unit}" if unit else ""
    if not math.isfinite(half):
        return f"{value:.2f}{unit}"
    return f"{value:.{d}f} ± {half:.{d}f}{unit}"


def share(count, n):
    """A share of n sessions, in percent, with its interval; none or all get a one-sided bound."""
    pct = 100 * count / n
    if count == 0:
        return f"0 % (95 % bound: under {wilson_upper(0, n):.2g} %)"
    if count == n:
        return f"100 % (95 % bound: over {100 - wilson_upper(0, n):.4g} %)"
    return pm(pct, share_halfwidth(count, n), "%")


def money(amount, sign=False):
    return f"{amount:+.2f}" if sign else f"{amount:.2f}"


def unit(value):
    """A base unit or an amount as a person types it: 0.5, 1, 2.5."""
    return f"{value:g}"


def within_noise(p1, p2, n1, n2):
    """Whether two success percentages from n1 and n2 runs differ by less than the noise.

    Returns (difference, 95 % half-width of the difference), both in points."""
    a, b = p1 / 100, p2 / 100
    half = 100 * Z95 * math.sqrt(a * (1 - a) / n1 + b * (1 - b) / n2)
    return abs(p1 - p2), half


def duration(seconds):
    """A table time as a person says it: 45 s, 36 min, 1 h 12 min."""
    if seconds < 90:
        return f"{seconds:.0f} s"
    minutes = round(seconds / 60)
    return f"{minutes} min" if minutes < 60 else f"{minutes // 60} h {minutes % 60:02} min"
