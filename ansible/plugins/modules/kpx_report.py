#!/usr/bin/python
# The site's page; the work is done on the controller by the action of the
# same name (plugins/action/kpx_report.py).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kpx_report
short_description: Write the page that shows every bench's instruments, on the controller
description:
  - Runs on the controller. Reads the facts M(kpx.bench.kpx_facts) set on each bench (C(kpx_instruments),
    C(kpx_store)), its C(kpx_site), and the records collected from its history into C(collected)/BENCH.jsonl,
    and writes an HTML page and, with C(csv), the same rows as CSV.
  - Per site and bench, each instrument's model, serial, port, release, versions, and its last update with
    time and outcome. Rows are marked C(FAILED) (its last update failed, stopped or did not finish), C(HELD)
    (another program holds it, or an update is running), C(ABSENT) (in its history, no longer on the bench) or
    C(BEHIND) (an update from the installed release would write to it); these are listed first, at the top of
    the page, with the reason (the failed module, its error and what its flash holds).
  - The page is rendered with the collection's Jinja2 template (C(playbooks/templates/site_report.html.j2))
    with autoescaping on, so an instrument's or a journal's text is never markup; it holds no scripts.
  - A CSV field that a spreadsheet would take for a formula (beginning with C(=), C(+), C(-) or C(@)) begins
    with an apostrophe.
  - Changed when a file's content changed. In check mode nothing is written.
version_added: "0.2.0"
author:
  - KPX support (@kpx)
options:
  benches:
    description: The inventory names of the benches, for example C("{{ groups['benches'] }}").
    type: list
    elements: str
    required: true
  collected:
    description: The controller's folder of collected records, one C(BENCH.jsonl) per bench.
    type: path
    required: true
  html:
    description: The page to write.
    type: path
    required: true
  csv:
    description: The CSV file to write, if any.
    type: path
  title:
    description: The page's title.
    type: str
    default: KPX instruments of the site
  template:
    description: Another Jinja2 template for the page; it is given C(benches), C(title) and C(written).
    type: path
"""

EXAMPLES = r"""
- name: The site's page
  kpx.bench.kpx_report:
    benches: "{{ groups['benches'] }}"
    collected: "{{ playbook_dir }}/collected/benches"
    html: "{{ playbook_dir }}/collected/site-report.html"
    csv: "{{ playbook_dir }}/collected/site-report.csv"
  delegate_to: localhost
  run_once: true
"""

RETURN = r"""
marks:
  description: How many instruments carry each mark (C(failed), C(held), C(absent), C(behind), C(ok)).
  returned: always
  type: dict
unread:
  description: The benches whose instruments could not be read.
  returned: always
  type: list
  elements: str
html:
  description: The page written.
  returned: always
  type: str
"""

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec=dict(benches=dict(type="list", elements="str", required=True),
                                              collected=dict(type="path", required=True),
                                              html=dict(type="path", required=True), csv=dict(type="path"),
                                              title=dict(type="str"), template=dict(type="path")))
    module.fail_json(msg="kpx_report runs on the controller through its action plugin")


if __name__ == "__main__":
    main()
