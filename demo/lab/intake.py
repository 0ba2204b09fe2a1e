"""The connections whose request is still coming in: each has a deadline for the whole
request (headers and body together), and when every slot is taken the one that has been
sending the longest makes room for a newcomer.

A limit on each single read is not enough: a client that sends one header line every few
seconds never trips it, and enough such clients hold every slot. A connection past its
deadline, or made to leave, is shut down, which wakes the thread blocked reading it.
"""
import socket
import threading
import time


class Intake:
    def __init__(self, seconds):
        self.seconds = seconds
        self.arrived = {}  # connection -> when its request began, for those still sending one
        self.late = set()  # connections shut down before their request was in
        self.changed = threading.Condition()
        self.closed = False
        threading.Thread(target=self._watch, name="lab intake", daemon=True).start()

    def begin(self, connection):
        """A request begins on this connection: its deadline runs from now."""
        with self.changed:
            self.arrived[connection] = time.monotonic()
            self.late.discard(connection)
            self.changed.notify()

    def end(self, connection):
        """The request is in (or the connection is done): whether it came in time."""
        with self.changed:
            self.arrived.pop(connection, None)
            return connection not in self.late

    def forget(self, connection):
        with self.changed:
            self.arrived.pop(connection, None)
            self.late.discard(connection)

    def make_room(self):
        """Shuts down the connection that has been sending its request the longest, if any:
        whether one was."""
        with self.changed:
            if not self.arrived:
                return False
            self._shut(min(self.arrived, key=self.arrived.get))
            return True

    def close(self):
        with self.changed:
            self.closed = True
            self.changed.notify()

    def _shut(self, connection):
        del self.arrived[connection]
        self.late.add(connection)
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # already gone

    def _watch(self):
        with self.changed:
            while not self.closed:
                now = time.monotonic()
                for connection, began in list(self.arrived.items()):
                    if now - began >= self.seconds:
                        self._shut(connection)
                first = min(self.arrived.values(), default=None)
                self.changed.wait(None if first is None else first + self.seconds - now)
