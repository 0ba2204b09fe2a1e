"""A worker process of the lab: reads one job a line on stdin ({"part", "setting"}), works
it out with the player's answers, and writes JSON lines on stdout: {"progress": [step,
done, seconds_left]} while the work reports, then one of {"answer": {"answers", "html"}},
{"refused": message} (settings the engine cannot take) or {"failed": message}. The
server ends the process to stop a job; it never has to ask, and the process ends with
the server however the server ends (lab/lifeline.py)."""
import json
import os
import sys
import time
import traceback

DEMO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRESS_EVERY = 0.2  # seconds between progress lines


def write(message):
    try:
        line = json.dumps(message, allow_nan=False)
    except ValueError as e:  # a figure the page could not read (nan, infinity) is a failure of ours
        line = json.dumps({"failed": f"the answer holds a figure JSON cannot carry: {e}"})
    sys.stdout.buffer.write(line.encode() + b"\n")
    sys.stdout.buffer.flush()


def main():
    # The simulated host first, as for demo/run: the answers' stop words read its Drovane.
    sys.path[:0] = [os.path.join(DEMO, "sim_host"), DEMO, sys.argv[1]]
    from lab import lifeline
    lifeline.hold()
    from lab import source
    for line in sys.stdin.buffer:
        job = json.loads(line)
        shown = [0.0]

        def progress(step, done, seconds_left):
            now = time.monotonic()
            if now - shown[0] >= PROGRESS_EVERY:
                shown[0] = now
                write({"progress": [step, done, seconds_left]})

        try:
            message = {"answer": source.compute(job["part"], job["setting"], progress)}
        except (ValueError, OverflowError) as e:
            message = {"refused": str(e)}
        except Exception as e:
            traceback.print_exc()
            message = {"failed": f"{type(e).__name__}: {e}"}
        write(message)


if __name__ == "__main__":
    main()
