#!/usr/bin/env python3
# Writes the hand-made seeds of the update history fuzz target, each named
# after what it shows: whole journals, and one line per field of a record
# with each wrong JSON type, huge numbers, deep nesting and a long line.
#   tests/fuzz/history_seeds.py tests/fuzz/corpus/history
import json, os, sys

module = {"module": "UX", "planned": "2.3.0", "before": "2.2.0", "after": "2.3.0", "checked": True,
          "state": "running", "bytesWritten": 10, "bytesTotal": 181800, "afterError": "", "error": ""}
start = {"record": "start", "id": "h-1", "start": "2026-12-15T10:00:00Z", "host": "bench1", "user": "op",
         "program": "kpxupdate 0.1.0", "label": "KPX-630 [A1B2C3D4]", "serial": "A1B2C3D4", "model": "KPX-630",
         "port": "1-4", "pid": 4242, "modules": [module], "rolesBefore": [4, 11, 5, 8]}
state = {"record": "state", "id": "h-1", "t": "2026-12-15T10:00:05Z", "module": "UX", "state": "partly-written",
         "bytesWritten": 4096, "event": "write-started"}
end = dict(start, record="end", end="2026-12-15T10:02:00Z", type="result", schema=1, outcome="success",
           error="", changed=True, rolesAfter=[4, 11, 5, 8], historyId="h-1", seconds=120.5)

def line(record):
    return json.dumps(record, separators=(",", ":")) + "\n"

wrong = {"string": "x", "number": 7, "negative": -1, "fraction": 0.5, "true": True, "null": None,
         "array": [1], "object": {"a": 1}, "huge": 2**64, "huger": 10**400}
seeds = {
    "start_state_end": line(start) + line(state) + line(end),
    "start_and_state_only": line(start) + line(state),
    "torn_last_line": line(start) + line(end)[:40],
    "end_without_start": line(end),
    "deep_nesting": line(start)[:-2] + ',"deep":' + "[" * 5000 + "]" * 5000 + "}\n",
    "long_line": line(dict(start, label="x" * 100000)),
}
for field in sorted(set(end) | {"t", "event"}):
    for kind, value in wrong.items():
        seeds[f"field_{field}_{kind}"] = line(start) + line(dict(end, **{field: value}))
for field in module:
    for kind, value in wrong.items():
        seeds[f"module_{field}_{kind}"] = line(dict(start, modules=[dict(module, **{field: value})]))
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, text in seeds.items():
    with open(os.path.join(out, name), "w") as f:
        f.write(text)
