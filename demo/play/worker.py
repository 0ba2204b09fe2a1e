"""The one protocol of the processes that work out answers beside the process that shows
them: demo/run's second core, and the lab's workers (lab/worker.py, read by lab/jobs.py).

A worker reads one job a line on stdin as JSON and writes JSON lines on stdout:
{"progress": [step, done, seconds_left]} while the work reports, then one of
{"answer": ...}, {"refused": message} (a setting the engine cannot take) or
{"failed": message}. A worker that ends without a last line has crashed; the last line
of its stderr says why. Its caller ends the process to stop a job; it never has to ask.

Run as `python -m demo.play.worker MODULES`, it answers demo/run's jobs
({"setting", "parts", "exact_seconds"}) with the player's answers."""
import json
import subprocess
import sys
import threading
import time
import traceback

PROGRESS_EVERY = 0.2  # seconds between progress lines


def write(message):
    try:
        line = json.dumps(message, allow_nan=False)
    except ValueError as e:  # a figure a reader could not parse (nan, infinity) is a failure of ours
        line = json.dumps({"failed": f"the answer holds a figure JSON cannot carry: {e}"})
    sys.stdout.buffer.write(line.encode() + b"\n")
    sys.stdout.buffer.flush()


def serve(work):
    """Answers each job on stdin with work(job, progress) until stdin closes."""
    for line in sys.stdin.buffer:
        job = json.loads(line)
        shown = [0.0]

        def progress(step, done, seconds_left=None):
            now = time.monotonic()
            if now - shown[0] >= PROGRESS_EVERY:
                shown[0] = now
                write({"progress": [step, done, seconds_left]})

        try:
            message = {"answer": work(job, progress)}
        except (ValueError, OverflowError) as e:
            message = {"refused": str(e)}
        except Exception as e:
            traceback.print_exc()
            message = {"failed": f"{type(e).__name__}: {e}"}
        write(message)


class Refusal(Exception):
    """The analysis module refused the setting: its one-line reason."""


class Crash(Exception):
    """The worker itself failed: its own words, or the last line it wrote on stderr."""


class Worker:
    """demo/run's side: one job handed to a worker process, its answer awaited."""

    def __init__(self, modules, setting, parts, exact_seconds):
        self.proc = subprocess.Popen([sys.executable, "-m", __name__, modules], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.proc.stdin.write(json.dumps({"setting": setting, "parts": parts, "exact_seconds": exact_seconds}) + "\n")
        self.proc.stdin.close()  # one job: the worker ends after its answer
        self.latest, self.outcome = None, None
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        outcome = None
        for line in self.proc.stdout:
            message = json.loads(line)
            with self.changed:
                if "progress" in message:
                    self.latest = message["progress"]
                else:
                    outcome = message
                self.changed.notify_all()
        err = self.proc.stderr.read()
        code = self.proc.wait()
        with self.changed:
            if outcome is None:
                outcome = {"failed": (err.strip().splitlines() or [f"exit code {code}"])[-1]}
            self.outcome = outcome
            self.changed.notify_all()

    def result(self, progress):
        """The answers, once ready; progress(fraction, seconds_left, what) while waiting."""
        with self.changed:
            while self.outcome is None:
                if self.latest:
                    what, fraction, left = self.latest
                    progress(fraction, left, f"working out {what}")
                self.changed.wait(0.25)
        if "failed" in self.outcome:
            raise Crash(self.outcome["failed"])
        if "refused" in self.outcome:
            raise Refusal(self.outcome["refused"])
        return self.outcome["answer"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def main():
    from demo import answers, sim_host

    sim_host.install(sys.argv[1])
    serve(lambda job, progress: answers.compute(job["setting"], job["parts"], progress, job["exact_seconds"]))


if __name__ == "__main__":
    main()
