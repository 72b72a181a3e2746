#!/usr/bin/python
# Updates the instruments of a bench and returns their result records.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kpx_update
short_description: Update the KPX instruments of a bench to the installed release
description:
  - Runs C(kpxupdate update --yes --json) for the listed serials (C(--device)
    each), or with none listed for every instrument on the bench (C(--all)),
    and returns each instrument's result record.
  - The task is C(changed) when anything was written to an instrument, and
    fails when any instrument failed, was passed over (held by another
    program, such as the wizard), is absent, or when fewer than C(expect)
    instruments were found. The other benches of the play go on.
  - A second run on an up-to-date bench writes nothing and reports no change.
  - In check mode the instruments' plans are returned
    (C(kpxupdate plan --all)), nothing is written, and the task is C(changed)
    when an update would write something.
version_added: "0.1.0"
author:
  - KPX support (@kpx)
options:
  serials:
    description: The serials of the instruments to update; empty updates every instrument on the bench.
    type: list
    elements: str
    default: []
  expect:
    description: The number of instruments the bench must have; fewer found fails the task (C(--expect)).
    type: int
  power_cycle_command:
    description:
      - The bench's command that switches an instrument's power off and on
        (C(--power-cycle-command)); the instrument is in its environment as
        C(KPX_LABEL), C(KPX_SERIAL) and C(KPX_PORT). Without it the
        power-cycle instructions are confirmed, and the job then checks that
        the instrument really restarted.
    type: str
  power_cycle_timeout:
    description: Seconds the power-cycle command may take (C(--power-cycle-timeout)).
    type: int
  images:
    description: An image store to install from instead of the installed one (C(--images)).
    type: path
  kpxupdate:
    description: The kpxupdate program to run (a name on the PATH, or a path).
    type: path
    default: kpxupdate
notes:
  - Simulated benches, other lock and history folders and the like are set
    with the task's C(environment) (C(KPX_SIMULATOR), C(KPX_LOCK_DIR),
    C(KPX_STATE_DIR)).
"""

EXAMPLES = r"""
- name: Roll the installed release out to every instrument of the bench
  kpx.bench.kpx_update:
    expect: "{{ kpx_instrument_count }}"
    power_cycle_command: "{{ kpx_power_cycle_command }}"
  register: kpx_rollout

- name: Two instruments only
  kpx.bench.kpx_update:
    serials: [A1B2C3D4, B2C3D4E5]
"""

RETURN = r"""
results:
  description: One result record (schema 1) per instrument, C(serial), C(model), C(port), C(outcome), C(error),
    C(changed), C(modules), C(rolesBefore), C(rolesAfter), C(historyId), C(seconds).
  returned: when not in check mode
  type: list
  elements: dict
plans:
  description: In check mode, the instruments' plans as M(kpx.bench.kpx_facts) returns them.
  returned: in check mode
  type: list
  elements: dict
rc:
  description: kpxupdate's exit status (0 every instrument updated, 1 a failure, 2 a usage error, 3 an instrument passed over or absent).
  returned: when not in check mode
  type: int
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kpx.bench.plugins.module_utils.kpxupdate import (
    GOOD_OUTCOMES, IMAGES_OPTION, KPXUPDATE_OPTION, errors_of, plans, result_records, run_kpxupdate)


def check(module):
    args = ["plan", "--all"]
    if module.params["images"]:
        args += ["--images", module.params["images"]]
    rc, lines, stderr = run_kpxupdate(module, args)
    found = plans(lines)
    wanted = [serial.upper() for serial in module.params["serials"]]
    chosen = [entry for entry in found if not wanted or entry.get("serial") in wanted]
    problems = ["%s: absent" % serial for serial in wanted if serial not in [e.get("serial") for e in found]]
    problems += ["%s: %s" % (e.get("serial"), e.get("reason", e.get("state"))) for e in chosen
                 if e.get("state") != "ready"]
    expect = module.params["expect"]
    if expect and len(found) < expect:
        problems.append("expected %d instruments, found %d" % (expect, len(found)))
    if rc not in (0, 3) and not problems:
        problems = errors_of(lines, stderr)
    changed = any(entry["update_planned"] for entry in chosen)
    if problems:
        module.fail_json(msg="; ".join(problems), changed=changed, plans=chosen)
    module.exit_json(changed=changed, plans=chosen)


def main():
    module = AnsibleModule(
        argument_spec=dict(serials=dict(type="list", elements="str", default=[]), expect=dict(type="int"),
                           power_cycle_command=dict(type="str"), power_cycle_timeout=dict(type="int"),
                           images=IMAGES_OPTION, kpxupdate=KPXUPDATE_OPTION),
        supports_check_mode=True)
    if module.check_mode:
        check(module)
    params = module.params
    args = ["update", "--yes"]
    if params["serials"]:
        for serial in params["serials"]:
            args += ["--device", serial]
    else:
        args.append("--all")
    if params["expect"] is not None:
        args += ["--expect", str(params["expect"])]
    if params["power_cycle_command"]:
        args += ["--power-cycle-command", params["power_cycle_command"]]
    if params["power_cycle_timeout"] is not None:
        args += ["--power-cycle-timeout", str(params["power_cycle_timeout"])]
    if params["images"]:
        args += ["--images", params["images"]]
    rc, lines, stderr = run_kpxupdate(module, args)
    records = result_records(module, lines)
    changed = any(record.get("changed") for record in records)
    bad = [record for record in records if record.get("outcome") not in GOOD_OUTCOMES]
    if rc != 0 or bad or not records:
        reasons = ["%s: %s%s" % (record.get("serial") or record.get("label", "?"), record.get("outcome"),
                                  (" (%s)" % record["error"]) if record.get("error") else "") for record in bad]
        if not reasons:
            reasons = errors_of(lines, stderr)
        module.fail_json(msg="; ".join(reasons) or "kpxupdate exited with status %d" % rc, rc=rc,
                         changed=changed, results=records, stderr=stderr)
    module.exit_json(changed=changed, rc=rc, results=records)


if __name__ == "__main__":
    main()
