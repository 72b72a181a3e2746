# The site's page: one row per instrument of every bench, from the benches'
# facts and their collected histories (the action kpx.bench.kpx_report).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

from ansible_collections.kpx.bench.plugins.module_utils.kpxupdate import failure_reason

# The worst first: what a person reading the page must act on.
MARK_ORDER = {"failed": 0, "held": 1, "absent": 2, "behind": 3, "ok": 4}
FAILED_OUTCOMES = ("failure", "stopped", "unfinished")
HELD_OUTCOMES = ("passed-over",)


def collected_records(text):
    """The last record of each update in a bench's collected file: a record
    of an update that had not ended is collected again once it has."""
    latest = {}
    order = []
    # Ansible hands a file of one JSON line over as that object.
    if isinstance(text, dict):
        lines = [text]
    elif isinstance(text, list):
        lines = text
    else:
        lines = (text or "").splitlines()
    for line in lines:
        try:
            record = line if isinstance(line, dict) else json.loads(line)
        except ValueError:
            continue
        if not isinstance(record, dict) or record.get("type", "result") != "result":
            continue
        key = record.get("historyId") or "line %d" % len(order)
        if key not in latest:
            order.append(key)
        latest[key] = record
    return [latest[key] for key in order]


def versions_text(modules):
    """The versions an instrument runs, as its plan read them: "UX 2.3.0 · BF 1.4.4"."""
    return " \u00b7 ".join("%s %s" % (row.get("module", "?"), row.get("existing") or "?")
                           for row in modules or [])


def last_of(records):
    """Each instrument's last update, by serial."""
    last = {}
    for record in records:
        serial = record.get("serial")
        if serial:
            last[serial] = record
    return last


def instrument_row(instrument, record, store_release):
    serial = instrument.get("serial") or (record or {}).get("serial", "")
    outcome = (record or {}).get("outcome", "")
    row = dict(serial=serial,
               model=instrument.get("model") or (record or {}).get("model", ""),
               port=instrument.get("port") or (record or {}).get("port", ""),
               versions=versions_text(instrument.get("modules")),
               release="", last_time="", last_outcome=outcome, last_error="", mark="ok", why="")
    if record:
        row["last_time"] = record.get("end") or record.get("start", "")
        if outcome not in ("success", "up-to-date"):
            row["last_error"] = failure_reason(record)
        if record.get("outcome") in ("success", "up-to-date"):
            row["release"] = record.get("release", "")
    present = bool(instrument.get("serial"))
    behind = instrument.get("update_planned", False)
    if present and not behind and instrument.get("state") == "ready":
        # Nothing to write: it runs what the installed store holds.
        row["release"] = store_release or row["release"]
    if outcome in FAILED_OUTCOMES:
        row["mark"], row["why"] = "failed", row["last_error"]
    elif outcome == "running":
        row["mark"], row["why"] = "held", "an update is running, started %s" % record.get("start", "")
    elif instrument.get("state") == "in-use":
        row["mark"] = "held"
        row["why"] = instrument.get("reason") or "in use by another program"
    elif outcome in HELD_OUTCOMES:
        row["mark"], row["why"] = "held", row["last_error"]
    elif not present:
        row["mark"], row["why"] = "absent", "not on the bench at the last look; last seen in its history"
    elif behind:
        row["mark"] = "behind"
        row["why"] = "behind %s: an update would write %s" % (
            store_release or "the installed release",
            ", ".join(m.get("module", "?") for m in instrument.get("modules", []) if m.get("checked")))
    return row


def bench_entry(name, host, collected_text):
    """One bench: HOST its variables (kpx_site, and the facts kpx_instruments
    and kpx_store when it was read), COLLECTED_TEXT its collected records."""
    store = host.get("kpx_store") or {}
    instruments = host.get("kpx_instruments")
    records = collected_records(collected_text)
    last = last_of(records)
    rows = []
    seen = set()
    for instrument in instruments or []:
        seen.add(instrument.get("serial"))
        rows.append(instrument_row(instrument, last.get(instrument.get("serial")), store.get("release", "")))
    # An instrument its history knows but the bench no longer shows.
    for serial, record in sorted(last.items()):
        if serial not in seen and instruments is not None:
            rows.append(instrument_row({}, record, store.get("release", "")))
    rows.sort(key=lambda row: (MARK_ORDER.get(row["mark"], 9), row["port"], row["serial"]))
    return dict(name=name, site=host.get("kpx_site", "") or "", release=store.get("release", ""),
                reached=instruments is not None, rows=rows, updates=len(records))


def site_report(benches):
    """BENCHES (name, variables, collected text) as entries with their rows,
    sites in name order, benches by name within."""
    entries = [bench_entry(name, host, text) for name, host, text in benches]
    entries.sort(key=lambda entry: (entry["site"], entry["name"]))
    return entries


def csv_field(value):
    """A CSV field a spreadsheet shows as text: one beginning as a formula
    does (=, +, -, @) gets a leading apostrophe."""
    text = "" if value is None else "%s" % value
    if text[:1] in ("=", "+", "-", "@", "\t", "\r"):
        text = "'" + text
    return text


CSV_COLUMNS = ("site", "bench", "bench_release", "mark", "model", "serial", "port", "release", "versions",
               "last_update", "outcome", "why")


def csv_rows(entries):
    """The page's rows for a spreadsheet, one per instrument."""
    rows = [list(CSV_COLUMNS)]
    for bench in entries:
        for row in bench["rows"]:
            rows.append([csv_field(value) for value in (
                bench["site"], bench["name"], bench["release"], row["mark"], row["model"], row["serial"], row["port"],
                row["release"], row["versions"], row["last_time"], row["last_outcome"], row["why"])])
    return rows
