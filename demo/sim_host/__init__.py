"""The simulated host: Drovane (the table) and Live_Graph (its window's balance chart).

The strategy imports these by their own names, as a real host provides them, so they are
never imported as demo.sim_host.Drovane (that would be a second, unrelated copy).
install() sets up a process as the host would: these first on the module path, so no
other module of the same name wins (tests/doubles holds some), then the built modules."""
import os
import sys

FOLDER = os.path.dirname(os.path.abspath(__file__))


def install(module_dir=None):
    """The host's modules first on the path, the built modules in module_dir after them."""
    for path in filter(None, [module_dir, FOLDER]):
        if path in sys.path:
            sys.path.remove(path)
        sys.path.insert(0, path)
