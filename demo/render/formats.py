"""Every amount, share and interval a reader sees, formatted once: money with thousands
separators, shares in percent, and a figure from simulated sessions with only the digits
its 95 % interval supports, so that noise never reads as a difference."""
import math

from demo.answers.figures import share_halfwidth, wilson_upper


def number(value, digits):
    """A figure at a fixed number of decimals, thousands separated: 1,234.5."""
    return f"{value:,.{digits}f}"


def money(amount, sign=False):
    """An amount of money for a player to read: 1,234.50, or +1,234.50 with its sign."""
    return f"{amount:+,.2f}" if sign else number(amount, 2)


def record(amount):
    """An amount in a file a spreadsheet reads: 1234.50, no separators."""
    return f"{amount:.2f}"


def unit(value):
    """A base unit or an amount as a person types it, thousands separated: 0.5, 1, 2.5, 1,000."""
    return number(value, 2).rstrip("0").rstrip(".")


def entry(value):
    """An entry of a progression, which commas separate: 1, 1.5, 1000."""
    return f"{value:g}"


def percent(p, digits=2):
    """A chance (0 to 1) in percent: 61.20 %. A chance that is not nil but would round to
    0 (or to all) says so, so that 0.00 % always means none at all."""
    least = 10 ** -digits
    if 0 < 100 * p < least / 2:
        return f"under {number(least, digits)} %"
    if 100 - least / 2 < 100 * p < 100:
        return f"over {number(100 - least, digits)} %"
    return f"{number(100 * p, digits)} %"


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
        return f"{number(value, 2)}{unit}"
    return f"{number(value, d)} ± {number(half, d)}{unit}"


def share(count, n):
    """A share of n sessions, in percent, with its interval; none or all get a one-sided bound,
    its distance from 0 or 100 % rounded up to two significant digits, so that the bound read
    is never tighter than the one worked out (nor, past many sessions, 100 % itself)."""
    pct = 100 * count / n
    if count not in (0, n):
        return pm(pct, share_halfwidth(count, n), "%")
    margin = wilson_upper(0, n)
    decimals = max(0, 1 - math.floor(math.log10(margin)))
    margin = math.ceil(margin * 10**decimals) / 10**decimals
    if count == 0:
        return f"0 % (95 % bound: under {number(margin, decimals)} %)"
    return f"100 % (95 % bound: over {number(100 - margin, decimals)} %)"


def figure(odds, key, scale=1.0, digits=2, unit=""):
    """An exact figure, or a Monte Carlo one with its interval when the chain was too large."""
    value = odds[key] * scale
    if odds.get("method") == "exact" or key not in odds.get("ci", {}):
        return f"{number(value, digits)}{' ' + unit if unit else ''}"
    count, n = round(odds[key] * odds["sessions"]), odds["sessions"]
    if key.startswith("p_") and count in (0, n):
        return share(count, n)  # a one-sided bound reads truer than a ± that crosses 0 or 100 %
    return pm(value, odds["ci"][key] * scale, unit)  # the engine's own interval


def sampled(value, half, digits=2, unit=""):
    """A figure that is exact (half None: at `digits` decimals) or sampled, then rounded to
    what its interval supports and shown with its ±."""
    if half is None:
        return f"{number(value, digits)}{' ' + unit if unit else ''}"
    return pm(value, half, unit)


def chance_in(p, sessions=None):
    """A chance from an exact law (sessions None), or the share of a sample's sessions with its interval."""
    return percent(p) if sessions is None else share(round(p * sessions), sessions)


def duration(seconds):
    """A table time as a person says it: 45 s, 36 min, 1 h 12 min."""
    if seconds < 90:
        return f"{seconds:.0f} s"
    minutes = round(seconds / 60)
    return f"{minutes} min" if minutes < 60 else f"{minutes // 60} h {minutes % 60:02} min"
