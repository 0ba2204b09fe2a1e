"""The lab's work, done in worker processes that the server can stop at any moment.

The answers are Python work around the analysis module's native solves, and the memory a
large setting takes is only given back when its process ends. A worker process per
running request keeps the server free and lean: a newer setting from the same page, a client
that went away, or the end of the time budget stops the work at once by ending its
process, and a warm spare takes the next request. At most `size` requests work at a
time (one a core); more wait their turn within their own budget.

Work is keyed by (client, part, column): a page that shows two settings side by side asks
for the same part once in each column, and neither replaces the other.
"""
import json
import os
import select
import subprocess
import threading
import time

from . import lifeline

WORKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "worker.py")
SPARES = 3  # warm workers kept ready: a page asks for three parts at once, none waits for a start
POLL = 0.05  # seconds between looks at a request's cancel flag, its client and its budget
# The exact figures' share of a request's budget: the alternatives work out the player's
# own and then every other progression within it, with a sample where one runs out, so
# that a setting past it answers with its sample, marked, before the budget ends.
EXACT_SHARE = 1 / 3


class Outcome:
    """The status and JSON body of an answers request; no body when the client is gone."""

    def __init__(self, status, body=None):
        self.status, self.body = status, body


class Worker:
    """One worker process: a job in as a JSON line, its progress and answer out as JSON lines."""

    def __init__(self, command):
        # A session of its own: Ctrl-C in the terminal reaches the server, which ends the
        # workers; the lifeline ends them when the server ends any other way.
        self.proc, self.lifeline = lifeline.start(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                                  bufsize=0, start_new_session=True)
        self.pending = b""

    def send(self, job):
        self.proc.stdin.write((json.dumps(job) + "\n").encode())

    def messages(self, timeout):
        """The messages that arrive within timeout seconds; None once the process has ended."""
        if select.select([self.proc.stdout], [], [], timeout)[0]:
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                return None
            self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        return [json.loads(line) for line in lines]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        os.close(self.lifeline)


class Job:
    def __init__(self, request):
        self.request = request
        self.started = time.monotonic()
        self.state = "queued"
        self.what = self.done = self.left = None  # the step at work, its share done and seconds left, once said
        self.cancelled = None  # why, once a newer setting or the server's end stopped it
        self.worker = None

    def report(self):
        return {"request": self.request, "state": self.state, "elapsed": time.monotonic() - self.started,
                "what": self.what, "done": self.done, "seconds_left": self.left}


class Pool:
    def __init__(self, command, size=None):
        self.command = command  # starts one worker
        self.size = size or max(2, os.cpu_count() or 2)
        self.changed = threading.Condition()
        self.jobs = {}  # (client, part, column) -> the job working out that part there
        self.working = 0
        self.spares = []
        self.starting = 0  # spares being started, counted so that two threads never start one too many
        self.closed = False
        self._top_up()

    def run(self, client, column, part, request, setting, budget, gone):
        """Works out one part of the answers for a column of a page, as an Outcome.

        A newer request of the same page for the same part in the same column stops this
        one; gone() says whether the client has left, which stops it too."""
        key, job = (client, part, column), Job(request)
        deadline = job.started + budget
        with self.changed:
            older = self.jobs.get(key)
            if older is not None and older.request >= request:
                return Outcome(409, {"cancelled": "a newer request from this page came first"})
            if older is not None:
                self._cancel(older, "a newer setting replaced it")
            self.jobs[key] = job
            while self.working >= self.size and not job.cancelled:
                if gone():
                    return self._forget(key, job)
                if time.monotonic() > deadline:
                    self._forget(key, job)
                    return Outcome(503, {"error": f"the lab was busy for {budget:g} s with other requests; "
                                                  "try again in a moment"})
                self.changed.wait(POLL)
            if job.cancelled:
                return self._forget(key, job, Outcome(409, {"cancelled": job.cancelled}))
            self.working += 1
            job.state = "working"
            job.worker = self.spares.pop() if self.spares else None
        clean = False
        try:
            if job.worker is None:
                job.worker = Worker(self.command)
            job.worker.send({"part": part, "setting": setting, "exact_seconds": budget * EXACT_SHARE})
            outcome, clean = self._follow(job, part, column, deadline, budget, gone)
            return outcome
        except OSError as e:  # the worker ended as it was handed the job
            if job.cancelled:
                return Outcome(409, {"cancelled": job.cancelled})
            return Outcome(500, {"error": f"the lab's worker process failed: {e}"})
        finally:
            with self.changed:
                self.working -= 1
                if self.jobs.get(key) is job:
                    del self.jobs[key]
                keep = clean and not self.closed and len(self.spares) < SPARES
                if keep:
                    self.spares.append(job.worker)
                self.changed.notify_all()
            if not keep and job.worker is not None:
                job.worker.stop()
            self._top_up()

    def _follow(self, job, part, column, deadline, budget, gone):
        """Waits for the worker's answer; (outcome, whether the worker is fit for another job)."""
        while True:
            if job.cancelled:
                return Outcome(409, {"cancelled": job.cancelled}), False
            if gone():
                return Outcome(499), False
            if time.monotonic() > deadline:
                return Outcome(503, {"error": f"stopped after {budget:g} s: this setting needs more work than the "
                                              "lab gives one answer; demo/run works it out with no limit"}), False
            messages = job.worker.messages(POLL)
            if messages is None:
                if job.cancelled:
                    continue
                code = job.worker.proc.wait()
                return Outcome(500, {"error": f"the lab's worker process ended (exit code {code})"}), False
            for message in messages:
                if "progress" in message:
                    job.what, job.done, job.left = message["progress"]
                elif "answer" in message:
                    seconds = time.monotonic() - job.started
                    return Outcome(200, {"request": job.request, "part": part, "column": column,
                                         "seconds": seconds, **message["answer"]}), True
                elif "refused" in message:
                    return Outcome(400, {"error": message["refused"]}), True
                else:
                    return Outcome(500, {"error": f"working out the figures failed: {message['failed']}"}), True

    def _cancel(self, job, why):
        job.cancelled = why
        if job.worker is not None:
            job.worker.proc.kill()  # at once: the newer request wants the core

    def _forget(self, key, job, outcome=None):
        if self.jobs.get(key) is job:
            del self.jobs[key]
        return outcome or Outcome(499)

    def _top_up(self):
        while True:
            with self.changed:
                if self.closed or len(self.spares) + self.starting >= SPARES:
                    return
                self.starting += 1
            worker = Worker(self.command)
            with self.changed:
                self.starting -= 1
                if not self.closed:
                    self.spares.append(worker)
                    continue
            worker.stop()
            return

    def progress(self, client, column):
        """What each part of one column of a page's answers is doing now."""
        with self.changed:
            return {part: job.report() for (c, part, col), job in self.jobs.items() if (c, col) == (client, column)}

    def close(self):
        with self.changed:
            self.closed = True
            for job in self.jobs.values():
                self._cancel(job, "the lab stopped")
            spares, self.spares = self.spares, []
        for worker in spares:
            worker.stop()
