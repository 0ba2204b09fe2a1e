"""The answers worked out in a second process while the demo plays.

The analysis module holds the interpreter while it works; in a process of its own it
runs beside the sessions, on the second core. Run as a script, this file is that
process: it reads the module folder, the setting and the parts from argv, and writes
one JSON line per progress report and one with the answers (or the engine's refusal)."""
import json
import os
import subprocess
import sys
import threading

DEMO = os.path.dirname(os.path.abspath(__file__))


class Refusal(Exception):
    """The analysis module refused the setting: its one-line reason."""


class Crash(Exception):
    """The worker itself failed: the last line of what it wrote on stderr."""


class Worker:
    def __init__(self, modules, setting, parts):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), modules, json.dumps(setting),
                                      ",".join(parts)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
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
                outcome = {"crash": (err.strip().splitlines() or [f"exit code {code}"])[-1]}
            self.outcome = outcome
            self.changed.notify_all()

    def result(self, progress):
        """The answers, once ready; progress(what, fraction, seconds_left) while waiting."""
        with self.changed:
            while self.outcome is None:
                if self.latest:
                    what, fraction, left = self.latest
                    progress(fraction, left, f"working out {what}")
                self.changed.wait(0.25)
        if "crash" in self.outcome:
            raise Crash(self.outcome["crash"])
        if "refused" in self.outcome:
            raise Refusal(self.outcome["refused"])
        return self.outcome["answers"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def main():
    modules, setting, parts = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3].split(",")
    sys.path[:0] = [os.path.join(DEMO, "sim_host"), DEMO, modules]
    import answers

    def send(message):
        print(json.dumps(message), flush=True)

    try:
        data = answers.compute(setting, parts, progress=lambda *report: send({"progress": report}))
    except (ValueError, OverflowError) as e:
        send({"refused": str(e)})
        return
    send({"answers": data})


if __name__ == "__main__":
    main()
