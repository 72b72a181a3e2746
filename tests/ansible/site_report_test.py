#!/usr/bin/env python3
"""The site page's rows as the collection computes them: each mark and its
reason, the last record of an update collected twice, the page escaping
what instruments and journals say, and CSV fields a spreadsheet would run.
   site_report_test.py SOURCE_DIR"""

import json
import os
import sys
import tempfile
import unittest

collections = tempfile.mkdtemp()
os.makedirs(os.path.join(collections, "ansible_collections", "kpx"))
os.symlink(os.path.join(os.path.abspath(sys.argv.pop(1)), "ansible"),
           os.path.join(collections, "ansible_collections", "kpx", "bench"))
sys.path.insert(0, collections)

from ansible_collections.kpx.bench.plugins.module_utils.kpxupdate import instrument_failure  # noqa: E402
from ansible_collections.kpx.bench.plugins.module_utils.site_report import (  # noqa: E402
    csv_field, csv_rows, site_report)


def instrument(serial, state="ready", planned=False, **extra):
    entry = dict(serial=serial, model="KPX-630", port="1-1", state=state, update_planned=planned,
                 modules=[dict(module="BF", existing="1.1.3/1.4.3", new="1.1.3/1.4.4", checked=planned)])
    entry.update(extra)
    return entry


def record(serial, outcome, history_id, modules=(), error="", **extra):
    line = dict(type="result", schema=2, serial=serial, model="KPX-630", port="1-1", outcome=outcome,
                error=error, modules=list(modules), historyId=history_id, start="2026-12-18T09:00:00Z",
                end="2026-12-18T09:01:00Z", release="2026.11.2")
    line.update(extra)
    return json.dumps(line)


ERASED_UF = dict(module="UF", checked=True, state="erased", error="*** Image upload failed.")


class Marks(unittest.TestCase):
    # (what the bench shows, its collected records, mark, words the reason holds, release)
    CASES = [
        ("up to date", instrument("A1"), [record("A1", "success", "1")], "ok", "", "2026.12.1"),
        ("behind", instrument("A1", planned=True), [record("A1", "success", "1")], "behind",
         "behind 2026.12.1: an update would write BF", "2026.11.2"),
        ("failed", instrument("A1", planned=True), [record("A1", "failure", "1", [ERASED_UF])], "failed",
         "failure: UF: *** Image upload failed.; flash erased", ""),
        ("failed, then collected again as a success", instrument("A1"),
         [record("A1", "failure", "1", [ERASED_UF]), record("A1", "success", "1")], "ok", "", "2026.12.1"),
        ("did not finish", instrument("A1", planned=True), [record("A1", "unfinished", "1")], "failed",
         "unfinished", ""),
        ("running", instrument("A1", planned=True), [record("A1", "running", "1", end="")], "held",
         "an update is running", ""),
        ("held by the wizard", instrument("A1", state="in-use", reason="in use by kpxconfig (pid 7)"), [], "held",
         "in use by kpxconfig (pid 7)", ""),
        ("passed over", instrument("A1"), [record("A1", "passed-over", "1", error="in use by another program")],
         "held", "passed-over (in use by another program)", "2026.12.1"),
    ]

    def test_each_mark_and_its_reason(self):
        for name, seen, records, mark, why, release in self.CASES:
            with self.subTest(name):
                bench = site_report([("bench1", dict(kpx_site="north", kpx_instruments=[seen],
                                                     kpx_store=dict(release="2026.12.1")), "\n".join(records))])[0]
                row = bench["rows"][0]
                self.assertEqual(row["mark"], mark)
                self.assertIn(why, row["why"])
                self.assertEqual(row["release"], release)

    def test_an_instrument_gone_from_the_bench_is_absent_and_a_bench_not_read_says_so(self):
        benches = site_report([
            ("bench2", dict(kpx_instruments=[instrument("A1")]),
             "\n".join([record("A1", "success", "1"), record("Z9", "success", "2")])),
            ("bench1", dict(), record("A1", "success", "1")),
        ])
        self.assertEqual([bench["name"] for bench in benches], ["bench1", "bench2"])
        self.assertFalse(benches[0]["reached"])
        self.assertEqual([(row["serial"], row["mark"]) for row in benches[1]["rows"]], [("Z9", "absent"), ("A1", "ok")])

    def test_the_failure_message_names_each_module_and_its_flash(self):
        partly = dict(module="UX", state="partly-written", bytesWritten=100, bytesTotal=400, error="*** Timeout.")
        line = json.loads(record("C3", "failure", "1", [partly, ERASED_UF, dict(module="MC", state="not-started")]))
        self.assertEqual(instrument_failure(line),
                         "C3 KPX-630 failure: UX: *** Timeout.; flash partly written (100 of 400 bytes), "
                         "UF: *** Image upload failed.; flash erased")


class Output(unittest.TestCase):
    def test_the_page_shows_markup_as_text(self):
        from ansible_collections.kpx.bench.plugins.action.kpx_report import DEFAULT_TEMPLATE, render_page
        hostile = instrument("A1", model="<script>alert(1)</script>", planned=True)
        benches = site_report([("bench<b class=x>", dict(kpx_site="<i>north", kpx_instruments=[hostile]),
                                record("A1", "failure", "1", [dict(ERASED_UF, error="<img src=x onerror=y>")]))])
        page = render_page(DEFAULT_TEMPLATE, benches, "KPX <site>", "now")
        for markup in ("<script", "<img", "<b class", "<i>", "<site>"):
            self.assertNotIn(markup, page)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", page)
        self.assertIn("&lt;img src=x onerror=y&gt;", page)

    def test_a_formula_stays_text_in_the_csv(self):
        for text, field in (("=HYPERLINK(1)", "'=HYPERLINK(1)"), ("+1", "'+1"), ("-1", "'-1"), ("@x", "'@x"),
                            ("KPX-630", "KPX-630"), ("", ""), (None, "")):
            with self.subTest(text):
                self.assertEqual(csv_field(text), field)
        rows = csv_rows(site_report([("b", dict(kpx_instruments=[instrument("A1", model="=cmd|' /C calc'!A0")]),
                                      "")]))
        self.assertEqual(rows[1][4], "'=cmd|' /C calc'!A0")


if __name__ == "__main__":
    unittest.main()
