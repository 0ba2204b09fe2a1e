"""The player's answers as plain data: the setting checked (inputs), the answers worked out
(parts), the law of a session's net result (law), the words for why a session stopped
(stops), interval maths (figures) and the host's own estimate (estimates)."""
from .parts import PARTS, WITHOUT_LAB, compute
from .inputs import Invalid, validate

__all__ = ["Invalid", "PARTS", "WITHOUT_LAB", "compute", "validate"]
