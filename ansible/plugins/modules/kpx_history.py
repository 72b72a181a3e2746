#!/usr/bin/python
# The bench's update history since a given update, for collection.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kpx_history
short_description: The result records of a bench's updates since a given one
description:
  - Runs C(kpxupdate history --json), or with C(since) C(kpxupdate history
    --json --since ID), and returns the result records of the updates the
    bench's history holds after the update with that id (an update that ended
    since included), oldest first.
  - Keep C(last_id) on the controller and pass it as C(since) next time to
    collect every record once.
  - Reads only; runs in check mode too.
version_added: "0.1.0"
author:
  - KPX support (@kpx)
options:
  since:
    description:
      - The C(historyId) of the last record collected before. Empty or absent
        returns the whole history. An id the history does not hold returns
        the whole history too, with a warning, since a record seen twice is
        better than one lost.
    type: str
  kpxupdate:
    description: The kpxupdate program to run (a name on the PATH, or a path).
    type: path
    default: kpxupdate
"""

EXAMPLES = r"""
- name: The records since the last collection
  kpx.bench.kpx_history:
    since: "{{ kpx_last_collected | default('') }}"
  register: kpx_new
"""

RETURN = r"""
records:
  description: The result records (schema 1) with C(start), C(end), C(host), C(user), C(program) and C(finished).
  returned: always
  type: list
  elements: dict
last_id:
  description: The C(historyId) of the last record returned, or C(since) when none was.
  returned: always
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kpx.bench.plugins.module_utils.kpxupdate import (
    KPXUPDATE_OPTION, errors_of, of_type, result_records, run_kpxupdate)


def main():
    module = AnsibleModule(argument_spec=dict(since=dict(type="str"), kpxupdate=KPXUPDATE_OPTION),
                           supports_check_mode=True)
    since = module.params["since"] or ""
    args = ["history"] + (["--since", since] if since else [])
    rc, lines, stderr = run_kpxupdate(module, args)
    if rc != 0:
        module.fail_json(msg="kpxupdate history failed: %s" % "; ".join(errors_of(lines, stderr)), rc=rc)
    records = result_records(module, lines)
    for warning in of_type(lines, "warning"):
        module.warn(warning.get("text", ""))
    last_id = records[-1].get("historyId", since) if records else since
    module.exit_json(changed=False, records=records, last_id=last_id)


if __name__ == "__main__":
    main()
