#!/usr/bin/env python3
"""Malformed tables, counts and defaults, and what the generator says of
them: run through its command line, each ends it with one line that names
the file and line of the fault and says what is wrong, and no traceback."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import types
import unittest
from unittest import mock

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen")
sys.path.insert(0, GEN)

import axogen  # noqa: E402
from grammar import FamilyDefaults, entry, with_prec  # noqa: E402

HEAD = "# A tiny table.\nroutine\tprec\tsig\n"
DEFAULTS = "# Defaults of the test family.\npolicy\texit\nresolver\tgeneral\nkind\tcall\n"
GOOD = HEAD + "AXO_{P}ONE\tsd\tnone: p i32\n"
CORE = "# The core's exports.\naxo_sdl_lock\naxo_sdl_unlock\n"
HEADER = "#define AXO_API extern\nAXO_API int *axo_sdl_lock(void);\nAXO_API int axo_sdl_unlock(void);\n"


def t(table, counts="", defaults=DEFAULTS, **more):
    """The test family t: one table, its defaults and counts (and more files)."""
    files = {"t/rows.tsv": table, "t/t.defaults": defaults, "t/t.counts": counts}
    files.update(more)
    return ("t", files)


def real(family, directory, table, rows):
    """One small table of a real family, beside the family's own defaults."""
    with open(os.path.join(GEN, "..", directory, family + ".defaults")) as f:
        defaults = f.read()
    return (
        family,
        {
            "%s/%s.tsv" % (directory, table): "# A tiny table.\n" + rows,
            "%s/%s.defaults" % (directory, family): defaults,
            "%s/%s.counts" % (directory, family): "",
        },
    )


BLAS = "routine\tforms\tsig\n"

# (case, (family, files), where, what the message says)
CASES = [
    # the reader
    ("bad header", t("# A tiny table.\nroutine\tsigs\n"), "t/rows.tsv:2", "header: unknown column 'sigs'"),
    ("header without routine", t("# A tiny table.\nprec\tsig\n"), "t/rows.tsv:2", "no routine column"),
    ("too many cells", t(HEAD + "AXO_ONE\t\tnone: p\textra\n"), "t/rows.tsv:3", "4 cells, header has 3"),
    ("no first-line comment", t("routine\tsig\nAXO_ONE\tnone: p\n"), "t/rows.tsv:1", "first line is a comment"),
    (
        "spaces in place of a tab",
        real("blas", "blas", "fortran_t", BLAS + "DASUM    real: p*3\n"),
        "blas/fortran_t.tsv:3",
        "routine cell 'DASUM    real: p*3' holds a blank",
    ),
    (
        "a missing tab",
        real("blas", "blas", "fortran_t", BLAS + "DASUM\treal: p*3\n"),
        "blas/fortran_t.tsv:3",
        "forms cell 'real: p*3' holds a ':'",
    ),
    (
        "no signature",
        real("blas", "blas", "fortran_t", BLAS + "DASUM\n"),
        "blas/fortran_t.tsv:3",
        "no signature (the row has 1 of the header's 3 cells)",
    ),
    # cells
    (
        "unknown policy",
        t("# A tiny table.\nroutine\tsig\tpolicy\nAXO_ONE\tnone: p\tsometimes\n"),
        "t/rows.tsv:3",
        "unknown policy 'sometimes'",
    ),
    (
        "unknown resolver",
        t("# A tiny table.\nroutine\tsig\tresolver\nAXO_ONE\tnone: p\tgpu\n"),
        "t/rows.tsv:3",
        "unknown resolver 'gpu'",
    ),
    (
        "unknown kind",
        t("# A tiny table.\nroutine\tsig\tkind\nAXO_ONE\tnone: p\tinline\n"),
        "t/rows.tsv:3",
        "unknown kind 'inline'",
    ),
    (
        "unknown result",
        t(HEAD + "\n# a comment line\nAXO_ONE\t\tlong: p\n"),
        "t/rows.tsv:5",
        "signature 'long: p': no result kind",
    ),
    ("bad argument class", t(HEAD + "AXO_ONE\t\tnone: p q32\n"), "t/rows.tsv:3", "unknown argument class 'q32'"),
    ("'...' not last", t(HEAD + "AXO_ONE\t\tnone: p ... i32\n"), "t/rows.tsv:3", "'...' must come last"),
    ("bad repeat", t(HEAD + "AXO_ONE\t\tnone: p*x\n"), "t/rows.tsv:3", "repeat 'p*x': a count must follow"),
    ("scalar without precision", t(HEAD + "AXO_ONE\t\tnone: p T\n"), "t/rows.tsv:3", "T and R need a precision"),
    (
        "by reference in a stub",
        t(HEAD + "AXO_ONE\t\tnone: p &i32\n"),
        "t/rows.tsv:3",
        "AXO_ONE: by-reference arguments need an adapter",
    ),
    # form tokens, where each family reads them
    (
        "blas form",
        real("blas", "blas", "fortran_t", BLAS + "DASUM\tF5\treal: p*3\n"),
        "blas/fortran_t.tsv:3",
        "unknown form 'F5'",
    ),
    (
        "lapack form",
        real("lapack", "lapack", "d_t", BLAS + "DGESV\tF F32\tnone: p*8\n"),
        "lapack/d_t.tsv:3",
        "unknown form 'F32'",
    ),
    (
        "lapacke form",
        real("lapacke", "lapacke", "t", "routine\tprec\tforms\tsig\n{p}gesv\td\tplain work64\tint: i32 n*3 p n p\n"),
        "lapacke/t.tsv:3",
        "unknown form 'work64'",
    ),
    (
        "vm form",
        real("vm", "vm", "t", "routine\tprec\tforms\tsig\nv{p}Exp\td\tC FMX\tnone: n p p\n"),
        "vm/t.tsv:3",
        "unknown form 'FMX'",
    ),
    # the whole set
    (
        "name exported twice",
        t(GOOD + "AXO_{P}ONE\td\tnone: p\n"),
        "t/rows.tsv:4",
        "name AXO_DONE exported 2 times (t/rows.tsv:3, t/rows.tsv:4)",
    ),
    (
        "a name of the core",
        t(GOOD + "axo_sdl_unlock\t\tnone: p\n"),
        "t/rows.tsv:4",
        "axo_sdl_unlock is exported by the core too (core/exports.txt:3)",
    ),
    (
        "a core export not declared",
        t(GOOD, **{"core/exports.txt": CORE + "axo_sdl_trylock\n"}),
        "core/exports.txt:4",
        "axo_sdl_trylock is not declared AXO_API",
    ),
    (
        "a declaration not exported",
        t(GOOD, **{"core/axo_core.h": HEADER + "AXO_API void (*i_free)(void *);\n"}),
        "core/axo_core.h:4",
        "i_free is declared AXO_API but neither in core/exports.txt nor a table's",
    ),
    # defaults, counts, the core's files
    (
        "default without a tab",
        t(GOOD, defaults=DEFAULTS + "forms F\n"),
        "t/t.defaults:5",
        "default 'forms F'",
    ),
    ("count of an undefined group", t(GOOD, "entries = 2\nentries group=level1 = 2\n"), "t.counts:2", "no group level1"),
    (
        "count naming a table file",
        t(GOOD, "group one: routine=AXO_?ONE\nentries table=rows = 2\n"),
        "t.counts:2",
        "unknown attribute 'table'",
    ),
    ("count that is not one", t(GOOD, "entries = 2\nentries form\n"), "t.counts:2", "'entries form'"),
    ("count of no number", t(GOOD, "entries args>two = 2\n"), "t.counts:1", "two is no number"),
    ("unknown measure", t(GOOD, "widgets = 2\n"), "t.counts:1", "measure 'widgets'"),
    (
        "message row without a tab",
        t(GOOD, **{"core/messages.txt": '# Messages.\n0\t1\t"\\n"\n1 4 "text"\n'}),
        "core/messages.txt:3",
        "a message is id<TAB>kind<TAB>text",
    ),
]


def expand(row, table, prec):
    name = with_prec(row["routine"], prec)
    return [entry(row, table, "t", [name], name, prec)]


def run_generator(root, family, files):
    """The generator's command line on a tree of one family (and the core's
    files): its exit message, or None."""
    files = dict(files)
    files.setdefault("core/exports.txt", CORE)
    files.setdefault("core/axo_core.h", HEADER)
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        with open(os.path.join(root, rel), "w") as f:
            f.write(text)
    fake = types.SimpleNamespace(FAMILY="t", DIR="t", TABLES=("*",), DEFAULTS=FamilyDefaults("t"), expand=expand)
    # A messages file makes it a generation, else a check.
    if "core/messages.txt" in files:
        shutil.copy(os.path.join(GEN, "..", "core", "backends.tsv"), os.path.join(root, "core"))
        args = ["--root", root, "--out", os.path.join(root, "out")]
    else:
        args = ["--root", root, "--check"]
    with mock.patch.dict(sys.modules, {"fam_t": fake}), mock.patch.object(
        axogen, "family_modules", lambda: ["fam_" + family]
    ), contextlib.redirect_stdout(io.StringIO()):
        try:
            axogen.main(args)
        except SystemExit as exc:
            return str(exc.code).replace(root + os.sep, "")
    return None


class MalformedRows(unittest.TestCase):
    def test_each_fault_is_one_line_at_its_place(self):
        for case, (family, files), where, what in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as root:
                found = run_generator(root, family, files)
                self.assertIsNotNone(found)
                self.assertEqual(len(found.splitlines()), 1, found)
                self.assertRegex(found, r"^[\w./-]+:\d+: ")
                self.assertIn(where, found)
                self.assertIn(what, found)

    def test_a_good_table_and_its_counts_pass(self):
        counts = "group one: routine=AXO_?ONE\nentries group=one = 2\nentries prec=s,d kind=call = 2\n"
        with tempfile.TemporaryDirectory() as root:
            self.assertIsNone(run_generator(root, "t", t(GOOD, counts)[1]))

    def test_a_moved_count_gives_the_figure_of_the_rows(self):
        with tempfile.TemporaryDirectory() as root:
            found = run_generator(root, "t", t(GOOD, "entries = 2\nentries prec=d = 2\n")[1])
            self.assertEqual(found, "t/t.counts:2: entries prec=d = 2, tables give 1")


if __name__ == "__main__":
    unittest.main()
