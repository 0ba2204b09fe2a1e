"""Recording stand-in for the host's live statistics window.

``ScriptedHost.install`` (see Drovane.py) puts a ``LiveGraph`` bound to that
host on the strategy module, so window calls land in the host's one log as
"LiveGraph" (the constructor), "LiveGraph.update_graph", "LiveGraph.keep_alive"
and "LiveGraph.run", and can be scripted like any operation (an exception
answer is raised).
"""


class LiveGraph:
    host = None  # the ScriptedHost that logs this window's calls

    def __init__(self, *args, **kwargs):
        if self.host is None:
            raise RuntimeError("LiveGraph double used without a ScriptedHost; install one first")
        self.host._call("LiveGraph", args, kwargs)
        self.host.windows.append(self)

    def update_graph(self, *args, **kwargs):
        return self.host._call("LiveGraph.update_graph", args, kwargs)

    def keep_alive(self, *args, **kwargs):
        return self.host._call("LiveGraph.keep_alive", args, kwargs)

    def run(self, *args, **kwargs):
        return self.host._call("LiveGraph.run", args, kwargs)

    @classmethod
    def bound_to(cls, host):
        return type("LiveGraph", (cls,), {"host": host})
