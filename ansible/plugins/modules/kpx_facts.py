#!/usr/bin/python
# The instruments on a bench and what an update would do to each, as facts.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kpx_facts
short_description: The KPX instruments on a bench, with their plans
description:
  - Runs C(kpxupdate plan --all --json) on the bench and returns every attached
    instrument with its model, serial, port, the versions of its modules, the
    modules an update would write, and its device roles.
  - Also returns the release of the image store an update would install
    from (C(kpxupdate images --json)), as the fact C(kpx_store); an
    instrument with C(update_planned) is behind that release.
  - Changes nothing on the instruments; runs in check mode too.
  - An instrument another program holds is listed with state C(in-use) and is
    not read.
version_added: "0.1.0"
author:
  - KPX support (@kpx)
options:
  kpxupdate:
    description: The kpxupdate program to run (a name on the PATH, or a path).
    type: path
    default: kpxupdate
  images:
    description: An image store to plan against instead of the installed one (C(kpxupdate --images)).
    type: path
notes:
  - Simulated benches, other lock and history folders and the like are set
    with the task's C(environment) (C(KPX_SIMULATOR), C(KPX_LOCK_DIR),
    C(KPX_STATE_DIR)).
"""

EXAMPLES = r"""
- name: What an update would do on this bench
  kpx.bench.kpx_facts:

- name: Instruments that need the release
  ansible.builtin.debug:
    msg: "{{ kpx_instruments | selectattr('update_planned') | map(attribute='serial') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: Facts added to the host.
  returned: always
  type: dict
  contains:
    kpx_instruments:
      description: One entry per attached instrument.
      type: list
      elements: dict
      contains:
        serial:
          description: The 8-character serial.
          type: str
        model:
          description: The model, for example KPX-630.
          type: str
        port:
          description: The physical port, for example 1-4.2; empty when the bus cannot tell.
          type: str
        label:
          description: NAME [SERIAL], for display only.
          type: str
        state:
          description: C(ready), C(in-use) or C(unsupported).
          type: str
        modules:
          description: The plan's rows, C(module), C(new), C(existing), C(comment), C(checked).
          type: list
          elements: dict
        roles:
          description: The device roles, C(code), C(text), C(checked).
          type: list
          elements: dict
        update_planned:
          description: An update would write at least one module (the instrument is behind the store's release).
          type: bool
    kpx_store:
      description: The image store an update installs from.
      type: dict
      contains:
        path:
          description: Where it is.
          type: str
        release:
          description: The release it holds; empty when it names none.
          type: str
        versions:
          description: The version of each image it holds, by module (C(UX), C(UF), C(BF), C(PD), C(PX), C(MC)).
          type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kpx.bench.plugins.module_utils.kpxupdate import (
    IMAGES_OPTION, KPXUPDATE_OPTION, errors_of, of_type, plans, run_kpxupdate)


def main():
    module = AnsibleModule(argument_spec=dict(kpxupdate=KPXUPDATE_OPTION, images=IMAGES_OPTION),
                           supports_check_mode=True)
    args = ["plan", "--all"]
    if module.params["images"]:
        args += ["--images", module.params["images"]]
    rc, lines, stderr = run_kpxupdate(module, args)
    instruments = plans(lines)
    store_rc, store_lines, _ = run_kpxupdate(module, ["images"] + args[2:])
    stores = of_type(store_lines, "store")
    store = dict(path=stores[0].get("path", ""), release=stores[0].get("release", ""),
                 versions=dict((line.get("name"), line.get("version", "")) for line in of_type(store_lines, "image"))
                 ) if stores else {}
    if store_rc != 0 or not stores:
        module.warn("kpxupdate images said nothing of the image store: %s"
                    % "; ".join(errors_of(store_lines, "")))
    # 3: an instrument was passed over (held); the others' plans still count.
    if rc not in (0, 3):
        module.fail_json(msg="kpxupdate plan --all failed: %s" % "; ".join(errors_of(lines, stderr)), rc=rc,
                         ansible_facts=dict(kpx_instruments=instruments, kpx_store=store))
    module.exit_json(changed=False, ansible_facts=dict(kpx_instruments=instruments, kpx_store=store))


if __name__ == "__main__":
    main()
