"""Fortran LAPACK entry points: double real, and the precision-free utilities.

Every routine row of the tables in lapack/ becomes one silent stub on the
general resolver, plus its ILP64 twin unless the row says "no twin".  The
stub looks up its own upper-case name ("DGESV", "DGESV_64") and forwards:

  - nothing appended: tail jump, arguments left in place;
  - k hidden lengths of value 1, or the appended zero of a batch form, after
    the n visible words: tail jump when n + appended <= 6 (the values go into
    the argument registers), otherwise call-and-return.

Table columns (tab-separated, '#' lines are comments):
  routine  upper-case routine name
  count    n+k (n visible words, k lengths), n+zero, or '-' (nothing appended)
  result   int, real, or '-' (none)
  twin     '-' (twin present) or 'no twin'
  args     visible word count of a row with nothing appended, '-' if not given
  int32    positions of 32-bit by-value integer arguments, or '-'
"""

import os
import re
import sys
from collections import Counter, defaultdict

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from entry import Entry  # noqa: E402

FAMILY = "lapack"
RESOLVER = "general"
POLICY = "silent"
COLUMNS = ("routine", "count", "result", "twin", "args", "int32")

# Tables of this family, in export order of their blocks.
TABLES = (
    "utility",
    "d_bidiagonal_band",
    "d_general",
    "d_extensions",
    "d_generalized_tridiagonal_hessenberg",
    "d_aux_dla_to_dladiv",
    "d_aux_dlae2_to_dlamtsqr",
    "d_aux_dlaneg_to_dlaqz4",
    "d_aux_dlar1v_to_dlasyf_rook",
    "d_aux_dlat2s_to_dlauum",
    "d_orthogonal",
    "d_positive_definite",
    "d_symmetric_band_packed_tridiagonal",
    "d_symmetric_drivers",
    "d_symmetric_factor_solve",
    "d_triangular",
)
EXTENSION_TABLE = "d_extensions"

# Routines outside the published set that live in the other tables.
OUTSIDE_PUBLISHED = frozenset(
    ("DDTTRSB", "DLAQ5", "DLAQ6", "DLASD9", "DLASR3", "DSYMM_NB", "DSYRDB", "DSYSWAPR1")
)

# Double-real names whose entry points another subsystem exports.
FOREIGN = frozenset(
    ("DLARFX", "DLARTV", "DLASD3", "DLASD4", "DGETC2", "DGTTS2", "DPTTS2",
     "DDTSVB", "DDTTRFB", "DAPPLY_2HV")
)

# Source units that hold the twin before the entry point itself.
TWIN_FIRST = frozenset(("DLA_LIN_BERR",))

_COUNT = re.compile(r"(\d+)\+(\d+|zero)")


def aliases(upper):
    low = upper.lower()
    return [upper, low, low + "_", "axo_lapack__" + low + "_"]


def unit_name(routine):
    low = routine.lower()
    if low.startswith("axo_"):
        low = low[4:]
    return "_" + low


def read_table(path):
    """Rows of one table as dicts: routine, args, append, result, twin, int32."""
    rows = []
    header = None
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            where = "%s:%d" % (path, lineno)
            if header is None:
                header = tuple(cells)
                assert header == COLUMNS, "%s: header %r" % (where, header)
                continue
            assert len(cells) == len(COLUMNS), "%s: %d cells" % (where, len(cells))
            rec = dict(zip(COLUMNS, cells))
            rows.append(_parse_row(rec, where))
    assert header is not None, "%s: no header" % path
    return rows


def _parse_row(rec, where):
    name = rec["routine"]
    assert re.fullmatch(r"[A-Z][A-Z0-9_]*", name), "%s: name %r" % (where, name)
    count = rec["count"]
    if count == "-":
        args = None if rec["args"] == "-" else int(rec["args"])
        append = []
    else:
        m = _COUNT.fullmatch(count)
        assert m, "%s: count %r" % (where, count)
        assert rec["args"] == "-", "%s: args given twice" % where
        args = int(m.group(1))
        append = [0] if m.group(2) == "zero" else [1] * int(m.group(2))
    result = {"-": "none", "int": "int", "real": "real"}.get(rec["result"])
    assert result, "%s: result %r" % (where, rec["result"])
    assert rec["twin"] in ("-", "no twin"), "%s: twin %r" % (where, rec["twin"])
    int32 = [] if rec["int32"] == "-" else [int(p) for p in rec["int32"].split(",")]
    if int32:
        assert not append and args is not None and all(1 <= p <= args for p in int32), where
    return {
        "routine": name,
        "args": args,
        "append": append,
        "result": result,
        "twin": rec["twin"] == "-",
        "int32": int32,
    }


def forwarding(args, append):
    if not append or args + len(append) <= 6:
        return "tail"
    return "call"


def make_entries(row, table):
    name = row["routine"]
    looks = [name] + ([name + "_64"] if row["twin"] else [])
    if name in TWIN_FIRST:
        looks.reverse()
    out = []
    for look in looks:
        e = Entry(
            names=aliases(look),
            lookup=look,
            resolver=RESOLVER,
            policy=POLICY,
            result=row["result"],
            fwd=forwarding(row["args"], row["append"]),
            args=row["args"],
            append=list(row["append"]),
            # stack words of a by-value argument are handed on untouched
            zext32=[p for p in row["int32"] if p <= 6],
            unit=unit_name(name),
            family=FAMILY,
        )
        e.table = table
        e.routine = name
        out.append(e)
    return out


def entries(root):
    out = []
    for table in TABLES:
        for row in read_table(os.path.join(root, "lapack", table + ".tsv")):
            if row["routine"] in FOREIGN:
                continue
            out.extend(make_entries(row, table))
    return out


# Every count the routine tables and their template state.
EXPECTED = {
    "routines": 574,
    "entry_points": 1114,
    "names": 4456,
    "routines.with_twin": 540,
    "routines.without_twin": 34,
    "without_twin.published": 21,
    "without_twin.extension": 13,
    "by_value_forms": 4,
    "args.min": 1,
    "args.max": 31,
    "lengths.min": 1,
    "lengths.max": 6,
    # variants: row kind, forwarding, result kind
    "bare.tail.none": 410, "bare.tail.int": 28, "bare.tail.real": 18, "bare.total": 456,
    "regs.tail.none": 20, "regs.tail.int": 4, "regs.tail.real": 7, "regs.total": 31,
    "stack.call.none": 565, "stack.call.int": 8, "stack.call.real": 28, "stack.total": 601,
    "split.call.none": 6, "split.call.int": 0, "split.call.real": 2, "split.total": 8,
    "zero.call.none": 18, "zero.call.int": 0, "zero.call.real": 0, "zero.total": 18,
    "all.none": 1019, "all.int": 40, "all.real": 55,
    "zero.args.min": 7, "zero.args.max": 13,
    # entry points by number of appended lengths
    "lengths.total": 640,
    "lengths.1": 291, "lengths.2": 206, "lengths.3": 111,
    "lengths.4": 18, "lengths.5": 8, "lengths.6": 6,
    # per table: routines, entry points, with and without twin
    "utility.routines": 20, "utility.entry_points": 36,
    "utility.with_twin": 16, "utility.without_twin": 4,
    "utility.int_entry_points": 34,
    "d_bidiagonal_band.routines": 19, "d_bidiagonal_band.entry_points": 37,
    "d_bidiagonal_band.with_twin": 18, "d_bidiagonal_band.without_twin": 1,
    "d_general.routines": 62, "d_general.entry_points": 124,
    "d_general.with_twin": 62, "d_general.without_twin": 0,
    "d_general.bare_routines": 36, "d_general.length_routines": 26,
    "d_extensions.routines": 21, "d_extensions.entry_points": 35,
    "d_extensions.with_twin": 14, "d_extensions.without_twin": 7,
    "d_extensions.zero_routines": 9,
    "d_generalized_tridiagonal_hessenberg.routines": 30,
    "d_generalized_tridiagonal_hessenberg.entry_points": 59,
    "d_generalized_tridiagonal_hessenberg.with_twin": 29,
    "d_generalized_tridiagonal_hessenberg.without_twin": 1,
    "d_aux_dla_to_dladiv.routines": 23, "d_aux_dla_to_dladiv.entry_points": 44,
    "d_aux_dla_to_dladiv.with_twin": 21, "d_aux_dla_to_dladiv.without_twin": 2,
    "d_aux_dla_to_dladiv.real_routines": 8,
    "d_aux_dlae2_to_dlamtsqr.routines": 44, "d_aux_dlae2_to_dlamtsqr.entry_points": 83,
    "d_aux_dlae2_to_dlamtsqr.with_twin": 39, "d_aux_dlae2_to_dlamtsqr.without_twin": 5,
    "d_aux_dlaneg_to_dlaqz4.routines": 42, "d_aux_dlaneg_to_dlaqz4.entry_points": 79,
    "d_aux_dlaneg_to_dlaqz4.with_twin": 37, "d_aux_dlaneg_to_dlaqz4.without_twin": 5,
    # twelve norm functions, DLAPY2 and DLAPY3
    "d_aux_dlaneg_to_dlaqz4.real_routines": 14,
    "d_aux_dlar1v_to_dlasyf_rook.routines": 68,
    "d_aux_dlar1v_to_dlasyf_rook.entry_points": 129,
    "d_aux_dlar1v_to_dlasyf_rook.with_twin": 61,
    "d_aux_dlar1v_to_dlasyf_rook.without_twin": 7,
    "d_aux_dlar1v_to_dlasyf_rook.real_routines": 2,
    "d_aux_dlat2s_to_dlauum.routines": 19, "d_aux_dlat2s_to_dlauum.entry_points": 38,
    "d_aux_dlat2s_to_dlauum.with_twin": 19, "d_aux_dlat2s_to_dlauum.without_twin": 0,
    "d_aux_dlat2s_to_dlauum.real_routines": 2,
    "d_orthogonal.routines": 39, "d_orthogonal.entry_points": 78,
    "d_orthogonal.with_twin": 39, "d_orthogonal.without_twin": 0,
    "d_positive_definite.routines": 43, "d_positive_definite.entry_points": 86,
    "d_positive_definite.with_twin": 43, "d_positive_definite.without_twin": 0,
    "d_symmetric_band_packed_tridiagonal.routines": 41,
    "d_symmetric_band_packed_tridiagonal.entry_points": 82,
    "d_symmetric_band_packed_tridiagonal.with_twin": 41,
    "d_symmetric_band_packed_tridiagonal.without_twin": 0,
    "d_symmetric_drivers.routines": 32, "d_symmetric_drivers.entry_points": 63,
    "d_symmetric_drivers.with_twin": 31, "d_symmetric_drivers.without_twin": 1,
    "d_symmetric_factor_solve.routines": 27, "d_symmetric_factor_solve.entry_points": 53,
    "d_symmetric_factor_solve.with_twin": 26, "d_symmetric_factor_solve.without_twin": 1,
    "d_triangular.routines": 44, "d_triangular.entry_points": 88,
    "d_triangular.with_twin": 44, "d_triangular.without_twin": 0,
    "d_triangular.bare_routines": 10,
}

# Stated counts the tables cannot reproduce; reported by check(), not failed on.
KNOWN_MISMATCH = {}


def row_kind(e):
    """Variant of an entry: bare, regs, stack, split or zero."""
    if not e.append:
        return "bare"
    if e.append == [0]:
        return "zero"
    if e.args + len(e.append) <= 6:
        return "regs"
    if e.args >= 6:
        return "stack"
    return "split"


def _routines(entries):
    """routine name -> its entries, in order."""
    by = defaultdict(list)
    for e in entries:
        by[e.routine].append(e)
    return by


def counts(entries):
    c = Counter()
    by = _routines(entries)
    c["routines"] = len(by)
    c["entry_points"] = len(entries)
    c["names"] = sum(len(e.names) for e in entries)
    for name, es in by.items():
        table = es[0].table
        twin = len(es) == 2
        c["routines.with_twin" if twin else "routines.without_twin"] += 1
        c[table + (".with_twin" if twin else ".without_twin")] += 1
        c[table + ".routines"] += 1
        if not twin:
            ext = table == EXTENSION_TABLE or name in OUTSIDE_PUBLISHED
            c["without_twin.extension" if ext else "without_twin.published"] += 1
        kind = row_kind(es[0])
        if kind == "bare":
            c[table + ".bare_routines"] += 1
        elif kind == "zero":
            c[table + ".zero_routines"] += 1
        else:
            c[table + ".length_routines"] += 1
        if es[0].result == "real":
            c[table + ".real_routines"] += 1
        if es[0].zext32:
            c["by_value_forms"] += 1
    known = [e.args for e in entries if e.args is not None]
    c["args.min"], c["args.max"] = min(known), max(known)
    zeros = [e.args for e in entries if row_kind(e) == "zero"]
    c["zero.args.min"], c["zero.args.max"] = min(zeros), max(zeros)
    lens = [len(e.append) for e in entries if row_kind(e) not in ("bare", "zero")]
    c["lengths.min"], c["lengths.max"] = min(lens), max(lens)
    for e in entries:
        kind = row_kind(e)
        c[".".join((kind, e.fwd, e.result))] += 1
        c[kind + ".total"] += 1
        c["all." + e.result] += 1
        c[e.table + ".entry_points"] += 1
        if e.result == "int":
            c[e.table + ".int_entry_points"] += 1
        if kind not in ("bare", "zero"):
            c["lengths.total"] += 1
            c["lengths.%d" % len(e.append)] += 1
    # only the keys that are stated, zeros included
    return {k: c.get(k, 0) for k in list(EXPECTED) + list(KNOWN_MISMATCH)}


def check(entries):
    for e in entries:
        e.check()
        assert e.family == FAMILY and e.resolver == RESOLVER and e.policy == POLICY, e.names[0]
        assert e.fwd == forwarding(e.args, e.append), e.names[0]
        assert e.routine not in FOREIGN, e.names[0]
    problems = []
    seen = Counter(n for e in entries for n in e.names)
    problems += ["name %s exported %d times" % (n, k) for n, k in seen.items() if k > 1]
    looks = Counter(e.lookup for e in entries)
    problems += ["lookup %s used %d times" % (n, k) for n, k in looks.items() if k > 1]
    units = defaultdict(set)
    for e in entries:
        units[e.unit].add(e.routine)
    problems += ["unit %s holds %s" % (u, sorted(r)) for u, r in units.items() if len(r) > 1]
    got = counts(entries)
    for k, want in EXPECTED.items():
        if got[k] != want:
            problems.append("%s: expected %d, computed %d" % (k, want, got[k]))
    for k, stated in KNOWN_MISMATCH.items():
        print("known mismatch %s: stated %d, computed %d" % (k, stated, got[k]), file=sys.stderr)
    assert not problems, "lapack family check failed:\n  " + "\n  ".join(problems)


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    es = entries(root)
    check(es)
    for k, v in counts(es).items():
        print("%-50s %d" % (k, v))
