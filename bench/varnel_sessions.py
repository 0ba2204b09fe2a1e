"""Sessions of one setting played through Varnel.Varnel_Strategy against the demo's
Python table, set to the native table's rules: no light, no pauses, a betting
window at every spin, the wheel seeded as random.Random(seed).

Run as a script in a fresh interpreter (the demo's Drovane must be the one Varnel
imports): it reads {"setting": {...}, "seeds": [...]} as JSON on stdin and writes
one [seed, outcome, final_balance, spins, max_drawdown] per seed as JSON, plus the
seconds the sessions took."""
import json
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class NoClock:
    def time(self):
        return 0.0

    def sleep(self, seconds):
        pass


def table_profile(table_max):
    return {"casino": "Lab_Casino", "table": "Lab_Table", "currency": "EUR",
            # A cent chip makes every stake; the largest chips keep the clicks few.
            "chips": [0.01, 0.1, 1, 10, 100, 1000, 10000], "double_button": False,
            "maxima": [table_max] * 7, "base_units": [1], "light_checks": 0,
            "betting_seconds": 0, "spin_seconds": 0}


def play(setting, seeds):
    import Drovane
    import Varnel
    from demo.answers.figures import max_drawdown
    Varnel.time = NoClock()
    profile = table_profile(setting["table_max"])
    rows = []
    with tempfile.TemporaryDirectory() as out:
        for seed in seeds:
            Drovane.setup(out, say=None)
            table = Drovane.open_table(profile, setting["balance"], seed=seed)
            Varnel.Varnel_Strategy(table.casino, table.name, table.currency, setting["base_unit"],
                                   setting["balance"], setting["goal"], setting["loss_limit"],
                                   [setting["mode"], setting["progression"]], "player@example.org", "lab",
                                   False)
            xs, ys = Drovane.saved["balance"][-2:]
            record = Drovane.saved["data"][-1]
            rows.append([seed, record[7], record[6], xs[-1], max_drawdown(ys)])
    return rows


def run(setting, seeds, modules):
    """The rows for `seeds`, from a child interpreter, and the seconds they took."""
    import subprocess
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([modules, os.path.join(ROOT, "demo", "sim_host"), ROOT]))
    proc = subprocess.run([sys.executable, os.path.abspath(__file__)], input=json.dumps(
        {"setting": setting, "seeds": list(seeds)}), capture_output=True, text=True, env=env, check=False)
    if proc.returncode != 0:
        raise RuntimeError(f"Varnel sessions failed:\n{proc.stderr}")
    answer = json.loads(proc.stdout)
    return answer["rows"], answer["seconds"]


if __name__ == "__main__":
    request = json.load(sys.stdin)
    start = time.perf_counter()
    rows = play(request["setting"], request["seeds"])
    json.dump({"rows": rows, "seconds": time.perf_counter() - start}, sys.stdout)
