"""What a wait of more than a second shows: what is being worked out, how far it is and
the time left. On a terminal one line is rewritten in place; on a pipe or into a file a
new line is written every few seconds, so a log shows the run is alive."""
import sys
import time

DELAY = 1.0  # a wait shorter than this shows nothing
PIPE_EVERY = 3.0  # seconds between lines on a pipe
TERMINAL_EVERY = 0.2


def clock(seconds):
    seconds = max(0, int(round(seconds)))
    return f"{seconds // 3600}:{seconds // 60 % 60:02}:{seconds % 60:02}" if seconds >= 3600 else \
        f"{seconds // 60}:{seconds % 60:02}"


class Progress:
    """update(fraction, seconds_left=None, what=None) as work goes on, close() at the end.

    Without seconds_left, the time left of steady work (whose fraction grows evenly with
    time) is the time so far scaled by what is still to do; of other work, the line says
    it cannot tell."""

    def __init__(self, what, stream=None, steady=True):
        self.what, self.stream, self.steady = what, stream or sys.stderr, steady
        self.live = self.stream.isatty()
        self.started = time.monotonic()
        self.shown_at = None
        self.width = 0

    def update(self, fraction, seconds_left=None, what=None):
        self.what = what or self.what
        now = time.monotonic()
        elapsed = now - self.started
        every = TERMINAL_EVERY if self.live else PIPE_EVERY
        if elapsed < DELAY or (self.shown_at is not None and now - self.shown_at < every):
            return
        if seconds_left is None and fraction > 0 and self.steady:
            seconds_left = elapsed * (1 - fraction) / fraction
        if seconds_left is None:  # nothing to tell the time left from
            line = f"{self.what}: {clock(elapsed)} so far, time left cannot be told yet"
        else:
            line = f"{self.what}: {100 * min(max(fraction, 0), 1):.0f} %, about {clock(seconds_left)} left"
        if self.live:
            print(f"\r{line:<{self.width}}", end="", file=self.stream, flush=True)
            self.width = max(self.width, len(line))
        else:
            print(line, file=self.stream, flush=True)
        self.shown_at = now

    def close(self):
        if self.live and self.shown_at is not None:
            print("\r" + " " * self.width + "\r", end="", file=self.stream, flush=True)
        self.shown_at = None
