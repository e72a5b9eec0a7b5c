#!/usr/bin/env python3
"""Malformed tables and counts, and the messages the generator gives them:
each names the file and line of the fault and says what is wrong."""

import os
import sys
import tempfile
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen"))

import axogen  # noqa: E402
import counts  # noqa: E402
from grammar import FamilyDefaults, TableError, entry, with_prec  # noqa: E402

HEAD = "# A tiny table.\nroutine\tprec\tsig\n"
DEFAULTS = "# Defaults of the test family.\npolicy\texit\nresolver\tgeneral\nkind\tcall\n"
GOOD = HEAD + "AXO_{P}ONE\tsd\tnone: p i32\n"

# (case, table text, counts text or None, location, what the message says)
CASES = [
    ("bad header", "# A tiny table.\nroutine\tsigs\n", None, "t/rows.tsv:2", "header: unknown column 'sigs'"),
    ("header without routine", "# A tiny table.\nprec\tsig\n", None, "t/rows.tsv:2", "no routine column"),
    ("too many cells", HEAD + "AXO_ONE\t\tnone: p\textra\n", None, "t/rows.tsv:3", "4 cells, header has 3"),
    (
        "no first-line comment",
        "routine\tsig\nAXO_ONE\tnone: p\n",
        None,
        "t/rows.tsv:1",
        "first line is a comment",
    ),
    (
        "unknown policy",
        "# A tiny table.\nroutine\tsig\tpolicy\nAXO_ONE\tnone: p\tsometimes\n",
        None,
        "t/rows.tsv:3",
        "unknown policy 'sometimes'",
    ),
    (
        "unknown resolver",
        "# A tiny table.\nroutine\tsig\tresolver\nAXO_ONE\tnone: p\tgpu\n",
        None,
        "t/rows.tsv:3",
        "unknown resolver 'gpu'",
    ),
    (
        "unknown kind",
        "# A tiny table.\nroutine\tsig\tkind\nAXO_ONE\tnone: p\tinline\n",
        None,
        "t/rows.tsv:3",
        "unknown kind 'inline'",
    ),
    (
        "unknown result",
        HEAD + "\n# a comment line\nAXO_ONE\t\tlong: p\n",
        None,
        "t/rows.tsv:5",
        "signature 'long: p': no result kind",
    ),
    (
        "bad argument class",
        HEAD + "AXO_ONE\t\tnone: p q32\n",
        None,
        "t/rows.tsv:3",
        "unknown argument class 'q32'",
    ),
    ("'...' not last", HEAD + "AXO_ONE\t\tnone: p ... i32\n", None, "t/rows.tsv:3", "'...' must come last"),
    (
        "bad repeat",
        HEAD + "AXO_ONE\t\tnone: p*x\n",
        None,
        "t/rows.tsv:3",
        "repeat 'p*x': a count must follow",
    ),
    (
        "by reference in a stub",
        HEAD + "AXO_ONE\t\tnone: p &i32\n",
        None,
        "t/rows.tsv:3",
        "AXO_ONE: by-reference arguments need an adapter",
    ),
    (
        "name exported twice",
        GOOD + "AXO_{P}ONE\td\tnone: p\n",
        None,
        "t/rows.tsv:3, t/rows.tsv:4",
        "name AXO_DONE exported 2 times",
    ),
    (
        "count of an undefined group",
        GOOD,
        "entries = 2\nentries group=level1 = 2\n",
        "t.counts:2",
        "no group level1",
    ),
    (
        "count naming a table file",
        GOOD,
        "group one: routine=AXO_?ONE\nentries table=rows = 2\n",
        "t.counts:2",
        "unknown attribute 'table'",
    ),
    ("count that is not one", GOOD, "entries = 2\nentries form\n", "t.counts:2", "'entries form'"),
]


def expand(row, table, prec):
    name = with_prec(row["routine"], prec)
    return [entry(row, table, "t", [name], name, prec)]


def problems(root, table, counts_text):
    """Every message the generator gives the family in ROOT/t: its table,
    lowering, shape check and counts."""
    d = os.path.join(root, "t")
    os.makedirs(d)
    for name, text in (("rows.tsv", table), ("t.defaults", DEFAULTS), ("t.counts", counts_text or "")):
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
    mod = types.SimpleNamespace(
        FAMILY="t", DIR="t", TABLES=("*",), DEFAULTS=FamilyDefaults("t"), expand=expand
    )
    try:
        ents = axogen.family_entries(root, mod)
        found = axogen.check_shape([("t", mod, ents)])
        found += counts.check(os.path.join(d, "t.counts"), ents)
    except TableError as exc:
        found = [str(exc)]
    return [p.replace(d + os.sep, "t/") for p in found]


class MalformedRows(unittest.TestCase):
    def test_each_fault_is_named_at_its_line(self):
        for case, table, counts_text, where, what in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as root:
                found = problems(root, table, counts_text)
                self.assertEqual(len(found), 1, found)
                self.assertIn(where, found[0])
                self.assertIn(what, found[0])

    def test_a_good_table_and_its_counts_pass(self):
        with tempfile.TemporaryDirectory() as root:
            self.assertEqual(
                problems(
                    root,
                    GOOD,
                    "group one: routine=AXO_?ONE\nentries group=one = 2\n" "entries prec=s,d kind=call = 2\n",
                ),
                [],
            )


if __name__ == "__main__":
    unittest.main()
