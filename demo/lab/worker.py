"""A worker process of the lab: answers the lab's jobs ({"part", "setting", "exact_seconds"}) with the
player's answers and the page's HTML of them ({"answers", "html"}), in the one worker
protocol of demo/play/worker.py. lab/jobs.py starts it by file path, with the project's
folder on PYTHONPATH as demo/run sets it; it ends with the server however the server
ends (lab/lifeline.py)."""
import sys

from demo import sim_host
from demo.lab import lifeline, source
from demo.play import worker


def main():
    lifeline.hold()
    sim_host.install(sys.argv[1])
    worker.serve(lambda job, progress: source.compute(job["part"], job["setting"], progress, job["exact_seconds"]))


if __name__ == "__main__":
    main()
