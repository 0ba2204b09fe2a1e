"""A stand-in for the lab's worker process, speaking its protocol (one JSON job a line in,
JSON lines out) with work of a length the test chooses: the setting's goal is tenths of a
second of work, reported as progress as it goes. A balance of 1300 ends the process in the
middle of the job, as a crash would. Each job's start is logged as "pid start" in the file
named by argv[1], so a test can see which processes ran and whether they were stopped."""
import json
import os
import sys
import time


def say(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


for line in sys.stdin:
    setting = json.loads(line)["setting"]
    with open(sys.argv[1], "a") as log:
        log.write(f"{os.getpid()} start\n")
    started, seconds = time.monotonic(), setting["goal"] / 10
    while (elapsed := time.monotonic() - started) < seconds:
        if setting["balance"] == 1300:
            os._exit(3)
        say({"progress": ["waiting", elapsed / seconds, seconds - elapsed]})
        time.sleep(0.05)
    say({"answer": {"pid": os.getpid(), "started": started, "ended": time.monotonic()}})
