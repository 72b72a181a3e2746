# Writes the site's page on the controller: the benches' facts and collected
# histories rendered through the collection's Jinja2 template with
# autoescaping, and the same rows as CSV.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import csv
import datetime
import io
import os

from jinja2 import Environment, FileSystemLoader, StrictUndefined

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase
from ansible_collections.kpx.bench.plugins.module_utils.site_report import csv_rows, site_report

# The collection's own template, beside its playbooks.
DEFAULT_TEMPLATE = os.path.join(os.path.dirname(__file__), "..", "..", "playbooks", "templates",
                                "site_report.html.j2")


def plain(value):
    """Ansible's values as plain Python ones: the template sees data, and
    its own environment escapes every text of it."""
    if isinstance(value, dict):
        return dict((to_text(key), plain(item)) for key, item in value.items())
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, (bool, int, float)) or value is None:
        return value
    return to_text(value)


def render_page(template_path, entries, title, written):
    folder, name = os.path.split(os.path.abspath(template_path))
    # Autoescaping on for the whole page: an instrument's model or a
    # journal's error text is shown as text, never taken as markup.
    environment = Environment(loader=FileSystemLoader(folder), autoescape=True, undefined=StrictUndefined,
                              trim_blocks=True, lstrip_blocks=True)
    return environment.get_template(name).render(benches=entries, title=title, written=written)


def render_csv(entries):
    out = io.StringIO()
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\n")
    writer.writerows(csv_rows(entries))
    return out.getvalue()


def write_if_changed(path, text):
    data = to_bytes(text)
    try:
        with open(path, "rb") as existing:
            if existing.read() == data:
                return False
    except (IOError, OSError):
        pass
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(data)
    os.chmod(partial, 0o644)
    os.rename(partial, path)
    return True


def read_collected(folder, bench):
    path = os.path.join(folder, os.path.basename(bench) + ".jsonl")
    try:
        with open(path, "rb") as collected:
            return to_text(collected.read(), errors="surrogate_or_replace")
    except (IOError, OSError):
        return ""


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(("benches", "collected", "html", "csv", "title", "template"))

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        args = self._task.args
        for required in ("benches", "collected", "html"):
            if not args.get(required):
                raise AnsibleActionFail("kpx_report needs %s" % required)
        hostvars = task_vars.get("hostvars", {})
        benches = []
        for name in args["benches"]:
            host = hostvars.get(name, {})
            variables = dict((key, plain(host.get(key))) for key in ("kpx_site", "kpx_instruments", "kpx_store")
                             if host.get(key) is not None)
            benches.append((to_text(name), variables, read_collected(args["collected"], to_text(name))))
        entries = site_report(benches)
        written = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        page = render_page(args.get("template") or DEFAULT_TEMPLATE, entries,
                           to_text(args.get("title") or "KPX instruments of the site"), written)
        changed = False
        if not self._play_context.check_mode:
            changed = write_if_changed(args["html"], page)
            if args.get("csv"):
                changed = write_if_changed(args["csv"], render_csv(entries)) or changed
        marks = {}
        for entry in entries:
            for row in entry["rows"]:
                marks[row["mark"]] = marks.get(row["mark"], 0) + 1
        result.update(changed=changed, html=args["html"], csv=args.get("csv", ""), marks=marks,
                      unread=[entry["name"] for entry in entries if not entry["reached"]])
        return result
