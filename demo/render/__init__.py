"""The answers shown to a reader: each sentence and table worded once (sentences), every
amount, share and interval formatted once (formats), as terminal lines (text), as the
report page (report, report_charts), on SVG charts (charts)."""
