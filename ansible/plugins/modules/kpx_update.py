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
    each) or ports (C(--port) each), or with none listed for every instrument
    on the bench (C(--all)), and returns each instrument's result record.
  - The task is C(changed) when anything was written to an instrument, and
    fails when any instrument failed, was passed over (held by another
    program, such as the wizard), is absent, or when fewer than C(expect)
    instruments were found. The other benches of the play go on.
  - "The failure message names each instrument that did not succeed, and for
    each of its modules that failed the error and what its flash now holds,
    for example C(C3000002 KPX-630 failure: UF: *** Image upload failed.;
    flash erased)."
  - A second run on an up-to-date bench writes nothing and reports no change.
  - In check mode the instruments' plans are returned (C(kpxupdate plan
    --all) of the same store or package), each with C(writes), the modules
    the update would write with C(modules) and C(allow_older) (a rollback
    marked C(rollback)); nothing is written, and the task is C(changed) when
    an update would write something.
version_added: "0.1.0"
author:
  - KPX support (@kpx)
options:
  serials:
    description: The serials of the instruments to update; with neither C(serials) nor C(ports) every instrument on the bench is updated.
    type: list
    elements: str
    default: []
  ports:
    description: The physical ports (for example C(1-4.2)) of the instruments to update (C(--port) each).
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
  check_power_map:
    description:
      - Before any instrument is written, prove that the bench's power-cycle
        command restarts the instrument at each port and no other
        (C(--check-power-map)); a wrong map fails the task with nothing
        written. For the whole bench only; not with C(serials) or C(ports).
      - Needs C(power_cycle_command). Not run in check mode, since the proof
        switches the instruments off and on.
    type: bool
    default: false
  images:
    description: An image store to install from instead of the installed one (C(--images)).
    type: path
  package:
    description: A main package file to install (C(--package)); it must be pinned by C(sha256).
    type: path
  sha256:
    description: The SHA-256 digest (hex) the C(package) file must have (C(--sha256)); a file of another digest is refused before anything is written.
    type: str
  modules:
    description: The modules to install instead of the plan's choice (C(--modules)), of C(UX), C(UF), C(BF), C(PD), C(PX), C(MC); C([none]) installs no module.
    type: list
    elements: str
  roles:
    description: The device roles to install, by code, at most 4 (C(--roles)).
    type: list
    elements: int
  allow_older:
    description:
      - Write a module in C(modules) even where the instrument runs a newer
        version (C(--allow-older)), a rollback on purpose. The result
        records mark the modules rolled back. Without it a newer module is
        left as it is and said so.
    type: bool
    default: false
  expect_release:
    description: The release the image store must be (C(--expect-release)); a store of another release is refused before anything is written.
    type: str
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
    check_power_map: true
    expect_release: "2026.12.1"
  register: kpx_rollout

- name: Two instruments only
  kpx.bench.kpx_update:
    serials: [A1B2C3D4, B2C3D4E5]

- name: Back to the previous release's main FPGA image, on purpose
  kpx.bench.kpx_update:
    modules: [BF]
    allow_older: true
    expect_release: "2026.11.2"

- name: A main package the vendor sent, pinned by its digest
  kpx.bench.kpx_update:
    ports: ["1-4.2"]
    package: /srv/kpx/KPX-630_custom.pkg
    sha256: 3f0a9c...e1
    modules: [MC]
"""

RETURN = r"""
results:
  description: One result record (schema 1 or 2) per instrument, C(serial), C(model), C(port), C(outcome), C(error),
    C(changed), C(modules) (each with C(state), and in schema 2 C(sha256) and C(rollback)), C(release),
    C(rolesBefore), C(rolesAfter), C(historyId), C(seconds).
  returned: when not in check mode
  type: list
  elements: dict
failures:
  description: One line per instrument that did not succeed, as in the message.
  returned: when not in check mode
  type: list
  elements: str
plans:
  description: In check mode, the instruments' plans as M(kpx.bench.kpx_facts) returns them, each with
    C(writes), one entry per module the update would write (C(module), C(installed), C(image), C(rollback)).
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
    GOOD_OUTCOMES, IMAGES_OPTION, KPXUPDATE_OPTION, errors_of, instrument_failure, plans, result_records,
    run_kpxupdate)


def store_args(params):
    """Where the images come from: the same for the plan and the update."""
    args = []
    if params["images"]:
        args += ["--images", params["images"]]
    if params["package"]:
        args += ["--package", params["package"], "--sha256", params["sha256"]]
    if params["expect_release"]:
        args += ["--expect-release", params["expect_release"]]
    return args


def choice_args(params):
    """What the update writes instead of the plan's choice."""
    args = []
    if params["modules"]:
        args += ["--modules", ",".join(params["modules"])]
    if params["roles"]:
        args += ["--roles", ",".join(str(role) for role in params["roles"])]
    if params["allow_older"]:
        args.append("--allow-older")
    return args


def chosen_writes(entry, params):
    """What the update would write to one planned instrument: the plan's
    checked rows, or with `modules` those rows whatever the plan proposes.
    A listed row the plan leaves although its version differs is one the
    instrument runs newer (the plan proposes every older one): a rollback,
    written only with `allow_older`."""
    wanted = [name.upper() for name in params["modules"] or []]
    writes = []
    for row in entry["modules"]:
        name = row.get("module", "")
        if wanted and name not in wanted:
            continue
        if not wanted and not row.get("checked"):
            continue
        newer_installed = not row.get("checked") and row.get("existing", "") != row.get("new", "")
        if newer_installed and not params["allow_older"]:
            continue
        writes.append(dict(module=name, installed=row.get("existing", ""), image=row.get("new", ""),
                           rollback=newer_installed))
    return writes


def check(module):
    params = module.params
    rc, lines, stderr = run_kpxupdate(module, ["plan", "--all"] + store_args(params))
    found = plans(lines)
    serials = [serial.upper() for serial in params["serials"]]
    ports = params["ports"]
    chosen = [entry for entry in found
              if (not serials and not ports) or entry.get("serial") in serials or entry.get("port") in ports]
    for entry in chosen:
        entry["writes"] = chosen_writes(entry, params) if entry.get("state") == "ready" else []
    problems = ["%s: absent" % serial for serial in serials if serial not in [e.get("serial") for e in found]]
    problems += ["port %s: absent" % port for port in ports if port not in [e.get("port") for e in found]]
    problems += ["%s: %s" % (e.get("serial"), e.get("reason", e.get("state"))) for e in chosen
                 if e.get("state") != "ready"]
    expect = params["expect"]
    if expect and len(found) < expect:
        problems.append("expected %d instruments, found %d" % (expect, len(found)))
    if rc not in (0, 3) and not problems:
        problems = errors_of(lines, stderr) or ["kpxupdate plan exited with status %d" % rc]
    changed = any(entry["writes"] or (params["roles"] and entry.get("state") == "ready") for entry in chosen)
    if problems:
        module.fail_json(msg="; ".join(problems), changed=changed, plans=chosen)
    module.exit_json(changed=changed, plans=chosen)


def main():
    module = AnsibleModule(
        argument_spec=dict(serials=dict(type="list", elements="str", default=[]),
                           ports=dict(type="list", elements="str", default=[]),
                           expect=dict(type="int"),
                           power_cycle_command=dict(type="str"), power_cycle_timeout=dict(type="int"),
                           check_power_map=dict(type="bool", default=False),
                           images=IMAGES_OPTION, package=dict(type="path"), sha256=dict(type="str"),
                           modules=dict(type="list", elements="str"), roles=dict(type="list", elements="int"),
                           allow_older=dict(type="bool", default=False), expect_release=dict(type="str"),
                           kpxupdate=KPXUPDATE_OPTION),
        # A package reaches instruments only pinned to the bytes the site
        # vetted, however it came to the bench.
        required_together=[("package", "sha256")],
        required_if=[("check_power_map", True, ("power_cycle_command",))],
        supports_check_mode=True)
    params = module.params
    if params["check_power_map"] and (params["serials"] or params["ports"]):
        module.fail_json(msg="check_power_map proves the whole bench's power map: not with serials or ports")
    if module.check_mode:
        check(module)
    args = ["update", "--yes"]
    for serial in params["serials"]:
        args += ["--device", serial]
    for port in params["ports"]:
        args += ["--port", port]
    if not params["serials"] and not params["ports"]:
        args.append("--all")
    if params["expect"] is not None:
        args += ["--expect", str(params["expect"])]
    if params["power_cycle_command"]:
        args += ["--power-cycle-command", params["power_cycle_command"]]
    if params["power_cycle_timeout"] is not None:
        args += ["--power-cycle-timeout", str(params["power_cycle_timeout"])]
    if params["check_power_map"]:
        args.append("--check-power-map")
    args += store_args(params) + choice_args(params)
    rc, lines, stderr = run_kpxupdate(module, args)
    records = result_records(module, lines)
    changed = any(record.get("changed") for record in records)
    failures = [instrument_failure(record) for record in records if record.get("outcome") not in GOOD_OUTCOMES]
    if rc != 0 or failures or not records:
        reasons = failures or errors_of(lines, stderr)
        module.fail_json(msg="; ".join(reasons) or "kpxupdate exited with status %d" % rc, rc=rc,
                         changed=changed, results=records, failures=failures, stderr=stderr)
    module.exit_json(changed=changed, rc=rc, results=records, failures=failures)


if __name__ == "__main__":
    main()
