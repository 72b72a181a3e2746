# Runs the installed kpxupdate with --json and reads its lines: the one
# place the modules of this collection meet the program. Nothing of the
# updater is repeated here; what an instrument's update did is its result
# record (docs/result-record.schema.json in the kpxconfig sources).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The result record version these modules read.
RESULT_SCHEMA = 2
# Version 2 only added fields; a version-1 record (an older kpxupdate) reads alike.
READ_SCHEMAS = (1, RESULT_SCHEMA)
# Outcomes that leave an instrument as the release wants it.
GOOD_OUTCOMES = ("success", "up-to-date")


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
        if record.get("schema") not in READ_SCHEMAS:
            module.fail_json(msg="kpxupdate wrote a result record of schema %r; this collection reads %d"
                             % (record.get("schema"), RESULT_SCHEMA), records=records)
    return records


def errors_of(lines, stderr):
    texts = [line.get("text", "") for line in of_type(lines, "error")]
    return texts or [text for text in stderr.splitlines() if text.strip()]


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


KPXUPDATE_OPTION = dict(type="path", default="kpxupdate")
IMAGES_OPTION = dict(type="path")
