# Runs the installed kpxupdate with --json and reads its lines: the one
# place the modules of this collection meet the program. Nothing of the
# updater is repeated here; what an instrument's update did is its result
# record (docs/result-record.schema.json in the kpxconfig sources).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The result record versions these modules read: version 2 adds the store's
# release and per module the image's digest and a rollback mark, and keeps
# every field of version 1.
RESULT_SCHEMAS = (1, 2)
# Outcomes that leave an instrument as the release wants it.
GOOD_OUTCOMES = ("success", "up-to-date")

# What a module's flash holds after the job, for people: the result
# record's state names the same facts for programs.
FLASH_TEXTS = {
    "not-started": "flash untouched",
    "erased": "flash erased",
    "partly-written": "flash partly written",
    "awaiting-power-cycle": "written, runs after a power cycle",
    "written": "written",
    "running": "running",
    "failed": "flash holds an unknown image",
}


def run_kpxupdate(module, args):
    """Runs kpxupdate ARGS --json; returns (exit status, JSON lines, stderr).

    A line that is not a JSON object is kept as {"type": "text"} so that
    nothing the program says is lost from the module's result."""
    program = module.get_bin_path(module.params["kpxupdate"], required=True)
    rc, out, err = module.run_command([program] + list(args) + ["--json"], check_rc=False)
    lines = []
    for text in out.splitlines():
        if not text.strip():
            continue
        try:
            line = json.loads(text)
        except ValueError:
            line = {"type": "text", "text": text}
        if not isinstance(line, dict):
            line = {"type": "text", "text": text}
        lines.append(line)
    return rc, lines, err


def of_type(lines, kind):
    return [line for line in lines if line.get("type") == kind]


def result_records(module, lines):
    """The result records of a run; fails the module on a record of a version
    it does not read, rather than misreading it."""
    records = of_type(lines, "result")
    for record in records:
        if record.get("schema") not in RESULT_SCHEMAS:
            module.fail_json(msg="kpxupdate wrote a result record of schema %r; this collection reads %s"
                             % (record.get("schema"), ", ".join(str(s) for s in RESULT_SCHEMAS)),
                             records=records)
    return records


def errors_of(lines, stderr):
    texts = [line.get("text", "") for line in of_type(lines, "error")]
    return texts or [text for text in stderr.splitlines() if text.strip()]


def flash_text(row):
    """What the flash of one module of a result record holds, for people."""
    state = row.get("state", "")
    text = FLASH_TEXTS.get(state, state or "flash state unknown")
    if state == "partly-written" and row.get("bytesTotal"):
        text += " (%d of %d bytes)" % (row.get("bytesWritten", 0), row["bytesTotal"])
    elif state == "running" and row.get("after"):
        text += " " + row["after"]
    return text


def failure_reason(record):
    """Why an instrument did not end as the release wants it: "failure: UF:
    *** Image upload failed.; flash erased". Each module that failed, or
    whose flash the job left other than it found it without finishing, is
    named with what it holds, so that the next step is clear without
    opening the record."""
    outcome = record.get("outcome", "?")
    unfinished = ("erased", "partly-written", "failed")
    modules = ["%s: %s; %s" % (row.get("module", "?"), row.get("error") or "not finished", flash_text(row))
               for row in record.get("modules", [])
               if row.get("error") or row.get("state") in unfinished]
    if modules:
        return "%s: %s" % (outcome, ", ".join(modules))
    if record.get("error"):
        return "%s (%s)" % (outcome, record["error"])
    return outcome


def instrument_failure(record):
    """The instrument and why, for the task's message: "C3000002 KPX-630
    failure: UF: *** Image upload failed.; flash erased"."""
    who = " ".join(part for part in (record.get("serial") or record.get("label") or record.get("device") or "?",
                                     record.get("model", "")) if part)
    return "%s %s" % (who, failure_reason(record))


def plans(lines):
    """plan --all --json as one entry per instrument: the device line with the
    module rows and the roles that followed it."""
    instruments = []
    for line in lines:
        kind = line.get("type")
        if kind == "device":
            entry = dict((key, value) for key, value in line.items() if key != "type")
            entry["modules"] = []
            entry["roles"] = []
            instruments.append(entry)
        elif kind == "module" and instruments:
            instruments[-1]["modules"].append(dict((k, v) for k, v in line.items() if k != "type"))
        elif kind == "role" and instruments:
            instruments[-1]["roles"].append(dict((k, v) for k, v in line.items() if k != "type"))
    for entry in instruments:
        entry["update_planned"] = any(row.get("checked") for row in entry["modules"])
    return instruments


def store_release(module, images=None, package=None, sha256=None):
    """The release the image store a run would install from names ("" when
    it names none), from kpxupdate images."""
    args = ["images"]
    if images:
        args += ["--images", images]
    if package:
        args += ["--package", package]
        if sha256:
            args += ["--sha256", sha256]
    rc, lines, stderr = run_kpxupdate(module, args)
    stores = of_type(lines, "store")
    if rc != 0 or not stores:
        return None, errors_of(lines, stderr)
    return stores[0].get("release", ""), []


KPXUPDATE_OPTION = dict(type="path", default="kpxupdate")
IMAGES_OPTION = dict(type="path")
