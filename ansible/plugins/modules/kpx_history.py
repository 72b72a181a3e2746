#!/usr/bin/python
# The bench's update history since a given update, for collection.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kpx_history
short_description: The result records of a bench's updates since the last collection
description:
  - Runs C(kpxupdate history --json), or with C(since) C(kpxupdate history
    --json --since CURSOR), and returns the result records of the updates the
    bench's history holds after that cursor, oldest first.
  - Keep the returned C(cursor) on the controller and pass it as C(since)
    next time to collect every record. The cursor moves only past finished
    updates, so an update still C(running), or one that C(unfinished) never
    ended, is returned again by the next collection until it has ended; a
    collector keeps the last record it saw of each C(historyId).
  - Reads only; runs in check mode too.
version_added: "0.1.0"
author:
  - KPX support (@kpx)
options:
  since:
    description:
      - The C(cursor) a collection returned before. Empty or absent returns
        the whole history. A cursor the history does not know returns the
        whole history too, with a warning, since a record seen twice is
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
    since: "{{ kpx_last_cursor | default('') }}"
  register: kpx_new

- name: Where the next collection starts
  ansible.builtin.copy:
    content: "{{ kpx_new.cursor }}"
    dest: "collected/{{ inventory_hostname }}.cursor"
  delegate_to: localhost
"""

RETURN = r"""
records:
  description: The result records (schema 1 or 2) with C(start), C(end), C(host), C(user), C(program) and
    C(finished); C(outcome) may be C(running) (a live process holds its lock) or C(unfinished) (it never ended).
  returned: always
  type: list
  elements: dict
cursor:
  description: Where the next collection starts (an opaque string); C(since) when the history gave none.
  returned: always
  type: str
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
    cursors = of_type(lines, "cursor")
    # A kpxupdate that writes no cursor takes the last record's id instead.
    cursor = cursors[-1].get("cursor", "") if cursors else last_id
    module.exit_json(changed=False, records=records, cursor=cursor, last_id=last_id)


if __name__ == "__main__":
    main()
