"""Why a Varnel session stopped: the stop codes varnel_lab reports, the one wording of
each, and the host's label beside it.

The strategy's record says only "Won", "Lost", "Tied" or "Table Limit"; the last two
cover two different stops, so the stop code, not the label, says why a session ended.
"""

# The host's four labels, in the order the summary lists them.
LABELS = ["Won", "Lost", "Tied", "Table Limit"]
# Stop codes, shared with varnel_lab, in the order the summary lists them.
STOPS = ["goal", "loss_limit", "table_max", "floor"]
RAN_OUT = "ran_out"
# The one wording of each stop, for the summary, the records, the charts and the data.
WORDS = {
    "goal": "the balance reached the goal",
    "loss_limit": "the next stake would pass the loss limit",
    "table_max": "the next stake is above the table maximum",
    "floor": "a result left the balance below the loss floor",
    RAN_OUT: "the spin file ran out",
}
# What the host's record calls each stop. A stake check that stops the session with the
# balance back at the start is labelled Tied instead.
HOST_LABEL = {"goal": "Won", "loss_limit": "Table Limit", "table_max": "Table Limit", "floor": "Lost"}


def describe(stop, label=None):
    """The stop in plain words with the host's label beside it, for reference."""
    label = label or HOST_LABEL.get(stop)
    words = WORDS.get(stop, "not worked out")
    return f"{words} (the host labels this {label})" if label else words
