"""What a run leaves in its output folder: the folder made ready (only the demo's own
files are replaced), one CSV row per session, and summary.json, the answers as data."""
import csv
import json
import os
import shutil

from demo.answers import stops
from demo.render import formats

from .cli import Refused

# What the demo writes into its output folder; only these are cleared at the start.
OUTPUTS = ["sessions.csv", "report.html", "summary.json", "balance.svg", "balance.txt", "host_records.csv",
           "outbox.txt", "host_page", "appdata"]
CSV_FIELDS = ["seed", "casino", "table", "currency", "mode", "progression", "base_unit", "balance", "goal",
              "loss_limit", "outcome", "stop_reason", "stopped_because", "spins", "final_balance", "net_result",
              "max_drawdown"]


def prepare_out(out):
    if os.path.exists(out) and not os.path.isdir(out):
        raise Refused(f"--out {out}: a file of that name is in the way; name a folder")
    try:
        os.makedirs(out, exist_ok=True)
        for name in OUTPUTS:
            path = os.path.join(out, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)
        probe = os.path.join(out, ".write-test")
        with open(probe, "w"):
            pass
        os.remove(probe)
    except OSError as e:
        raise Refused(f"--out {out}: cannot write there ({e.strerror or e})") from None


def write_sessions(path, rows, st):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(CSV_FIELDS)
        fixed = [st["casino"], st["table"], st["currency"], st["mode"],
                 ";".join(formats.entry(x) for x in st["progression"]),
                 *(formats.record(st[k]) for k in ("base_unit", "balance", "goal", "loss_limit"))]
        for r in rows:
            label = r["outcome"] if r["stop"] in stops.HOST_LABEL else None
            w.writerow(["" if r["seed"] is None else r["seed"], *fixed, r["outcome"], r["stop"] or "",
                        stops.describe(r["stop"], label) if r["stop"] else "",
                        r["spins"], *(formats.record(r[k]) for k in ("final", "net", "drawdown"))])


def write_summary(path, summary):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=1)


def paths(out):
    """Each output file as the summary names it: relative to here when it is below here."""
    shown = {}
    for name in OUTPUTS:
        path = os.path.join(out, name)
        rel = os.path.relpath(path)
        shown[name] = rel if not rel.startswith("..") else path
    return shown
