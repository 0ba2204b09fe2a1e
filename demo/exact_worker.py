"""Exact odds of one setting for several base units, worked out beside the demo.

demo/play.py starts this in a second process: the analysis module holds the interpreter
while it works, and on a machine with two cores the odds are ready by the time the
sessions are played. Reads the setting as JSON from argv and prints one JSON line per base unit, in the
order given, as soon as each is known."""
import json
import sys


def main():
    modules, setting = sys.argv[1], json.loads(sys.argv[2])
    sys.path.insert(0, modules)
    import varnel_lab
    for unit in setting["units"]:
        try:
            odds = dict(varnel_lab.exact_odds(setting["mode"], setting["progression"], unit, setting["balance"],
                                              setting["goal"], setting["loss_limit"], setting["table_max"]))
        except ValueError as e:
            print(json.dumps({"error": str(e)}), flush=True)
            return
        odds["base_unit"] = unit
        print(json.dumps(odds), flush=True)


if __name__ == "__main__":
    main()
