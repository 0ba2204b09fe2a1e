"""Arithmetic on the law of a session's net result: a list of (net, probability), net
ascending, probabilities summing to 1, as varnel_lab gives it.

Sessions are independent (every spin is), so the law of the total of N sessions is the
N-fold convolution of one session's law. It is worked out on a grid of the nets' common
step, by a discrete Fourier transform, which keeps it exact up to rounding."""
import cmath
import math

MAX_GRID = 1 << 16  # points of the widest total worked out on its own step; wider is grouped


def losing_at_least(net_law, x):
    """The chance that a session loses x or more (net <= -x)."""
    return sum(p for net, p in net_law if net <= -x + 1e-9)


def side(net_law, ahead):
    """The sessions that end ahead (or behind): their chance, and the mean, smallest and
    largest amount they win (or lose, as a positive amount); None when there are none."""
    amounts = [(net if ahead else -net, p) for net, p in net_law if (net > 0 if ahead else net < 0)]
    chance = math.fsum(p for _, p in amounts)
    if not chance:
        return None
    return {"chance": chance, "mean": math.fsum(a * p for a, p in amounts) / chance,
            "least": min(a for a, _ in amounts), "most": max(a for a, _ in amounts)}


def loss_curve(net_law):
    """(x, chance of losing x or more) at every loss the law holds, x ascending: a step
    function, each value holding from just above the previous x up to its own."""
    losses = sorted({round(-net, 2) for net, _ in net_law if net < 0})
    return [(x, losing_at_least(net_law, x)) for x in losses]


def mean(net_law):
    return math.fsum(net * p for net, p in net_law)


def _fft(values, invert=False):
    """Iterative radix-2 transform of a list whose length is a power of two."""
    a = list(values)
    n = len(a)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    length = 2
    sign = 1 if invert else -1
    while length <= n:
        step = cmath.exp(sign * 2j * math.pi / length)
        half = length // 2
        roots = [1 + 0j] * half
        for k in range(1, half):
            roots[k] = roots[k - 1] * step
        for start in range(0, n, length):
            for k in range(half):
                u, v = a[start + k], a[start + k + half] * roots[k]
                a[start + k], a[start + k + half] = u + v, u - v
        length <<= 1
    if invert:
        a = [x / n for x in a]
    return a


def _grid(net_law, sessions):
    """The step (in cents) the nets are counted in, and whether they had to be grouped to fit."""
    cents = [round(net * 100) for net, _ in net_law]
    step = 0
    for c in cents:
        step = math.gcd(step, c)
    step = step or 1
    span = (max(cents) - min(cents)) // step
    grouped = span * sessions >= MAX_GRID
    if grouped:
        step *= math.ceil(span * sessions / (MAX_GRID - 1))
    return step, grouped


def totals(net_law, counts):
    """For each N of counts: the chance that N sessions end ahead, level or behind in total,
    and the expected total, as dicts in the order of counts."""
    expected = mean(net_law)
    out = []
    for n in counts:
        step, grouped = _grid(net_law, n)
        low = min(round(round(net * 100) / step) for net, _ in net_law)
        points = [(round(round(net * 100) / step) - low, p) for net, p in net_law]
        size = 1
        while size <= max(k for k, _ in points) * n:
            size <<= 1
        one = [0j] * size
        for k, p in points:
            one[k] += p
        law = _fft([z ** n for z in _fft(one)], invert=True)
        ahead = level = behind = 0.0
        for j, z in enumerate(law):
            p = max(z.real, 0.0)
            total = j + low * n  # in steps
            if total > 0:
                ahead += p
            elif total == 0:
                level += p
            else:
                behind += p
        scale = ahead + level + behind
        out.append({"sessions": n, "p_ahead": ahead / scale, "p_level": level / scale, "p_behind": behind / scale,
                    "expected_total": n * expected, "grouped_to": step / 100 if grouped else None})
    return out


MAX_BARS = 60  # bars of a drawn distribution; a wider one is grouped


def bins(nets):
    """Bar edges for drawing nets: one bar per step the nets move in, grouped by a whole
    number of steps when there would be more than MAX_BARS. Nets sit in the middle of bars."""
    cents = sorted({round(n * 100) for n in nets})
    step = 0
    for c in cents:
        step = math.gcd(step, c - cents[0])
    step = step or 100
    count = (cents[-1] - cents[0]) // step + 1
    step *= math.ceil(count / (MAX_BARS - 1))  # the half-bar offset can add one bar
    first = cents[0] - step / 2
    edges = [first]
    while edges[-1] <= cents[-1]:
        edges.append(edges[-1] + step)
    return [e / 100 for e in edges]


def shares_in(edges, weighted):
    """The total weight of (net, weight) pairs in each bar of edges."""
    out = [0.0] * (len(edges) - 1)
    width = edges[1] - edges[0]
    for net, weight in weighted:
        out[min(max(int((net - edges[0]) // width), 0), len(out) - 1)] += weight
    return out
