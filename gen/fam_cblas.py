"""CBLAS binding stubs, precisions c and d.

Each row of blas/cblas_c.tsv and blas/cblas_d.tsv is one routine; its Forms
cell selects the entry points made from it:

  H    host entry, alias set CBLAS_X, cblas_X, cblas_X_, looks up cblas_X
  64   ILP64 twin, alias set CBLAS_X_64, cblas_X_64, cblas_X_64_, looks up cblas_X_64
  OI   axo_cblas_X_omp_offload_ilp64 and AXO_CBLAS_X_OMP_OFFLOAD_ILP64
  OL   axo_cblas_X_omp_offload_lp64 and AXO_CBLAS_X_OMP_OFFLOAD_LP64

Host forms resolve through the general resolver, offload forms through the
sycl resolver; every offload spelling is an entry point of its own that looks
up its own name.  All stubs are exiting tail stubs, each with its own slot.

Argument letters: e (32-bit code), n (interface-width integer), p (pointer),
w (64-bit word of a routine without LP64 offload form) are integer-class;
f (float), d (double) and c (float complex, one 8-byte SSE-class value) travel
in xmm registers.  An offload form takes one trailing 64-bit word more.
"""

import os
import sys

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from entry import Entry, RESULTS  # noqa: E402

FAMILY = "cblas"
TABLES = ("blas/cblas_c.tsv", "blas/cblas_d.tsv")
COLUMNS = ("Routine", "Forms", "Result", "Arguments", "Notes")
FORMS = ("H", "64", "OI", "OL")
INT_CLASSES = "enpw"
FLOAT_CLASSES = "fdc"
WIDTHS = (("OI", "ilp64"), ("OL", "lp64"))


def read_table(path):
    """Rows of one table as dicts keyed by column name."""
    rows = []
    header = None
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            where = "%s:%d" % (path, lineno)
            if header is None:
                assert tuple(cells) == COLUMNS, "%s: bad header %r" % (where, cells)
                header = cells
                continue
            assert len(cells) == len(COLUMNS), "%s: %d cells" % (where, len(cells))
            row = dict(zip(COLUMNS, cells))
            row["where"] = where
            rows.append(row)
    return rows


def parse_row(row):
    """Check one row against the template rules; return (forms, result, letters)."""
    where = row["where"]
    forms = row["Forms"].split()
    assert forms and all(f in FORMS for f in forms), "%s: forms %r" % (where, forms)
    assert len(set(forms)) == len(forms), "%s: repeated form" % where
    assert ("OI" in forms) == ("OL" in forms), "%s: OI without OL" % where
    assert "64" not in forms or "H" in forms, "%s: twin without host" % where
    result = row["Result"]
    assert result in RESULTS, "%s: result %r" % (where, result)
    count, sep, rest = row["Arguments"].partition(":")
    letters = tuple(rest.split())
    assert sep and count.strip().isdigit(), "%s: arguments %r" % (where, row["Arguments"])
    assert int(count) == len(letters), "%s: count %s, %d letters" % (where, count, len(letters))
    for a in letters:
        assert a in INT_CLASSES + FLOAT_CLASSES, "%s: letter %r" % (where, a)
    assert "w" not in letters or "OL" not in forms, "%s: w in a routine with OL" % where
    routine = row["Routine"]
    if "OI" in forms:
        assert routine.startswith("cblas_"), "%s: offload routine %r" % (where, routine)
    return forms, result, letters


def offload_part(routine):
    """Routine part inside the offload names: the complex dots drop _sub."""
    part = routine[len("cblas_"):]
    if part.endswith("_sub"):
        part = part[: -len("_sub")]
    return part


def unit_base(routine, forms):
    """Source unit of the host entry; twins add _64, offload units add _omp."""
    if routine.startswith("axo_"):
        return "cblas_" + routine[len("axo_"):]
    if "OI" in forms and routine.endswith("_sub"):
        return routine[: -len("_sub")]
    return routine


def row_entries(row):
    forms, result, letters = parse_row(row)
    routine = row["Routine"]
    base = unit_base(routine, forms)
    args = sum(1 for a in letters if a in INT_CLASSES)
    fargs = len(letters) - args
    common = dict(policy="exit", result=result, fwd="tail", fargs=fargs, family=FAMILY)
    out = []
    for form, suffix in (("H", ""), ("64", "_64")):
        if form in forms:
            name = routine + suffix
            out.append(Entry(names=[name.upper(), name, name + "_"], lookup=name,
                             resolver="general", args=args, unit=base + suffix, **common))
    for form, width in WIDTHS:
        if form in forms:
            lower = "axo_cblas_%s_omp_offload_%s" % (offload_part(routine), width)
            for name in (lower, lower.upper()):
                out.append(Entry(names=[name], lookup=name, resolver="sycl",
                                 args=args + 1, unit=base + "_omp", **common))
    for e in out:
        # Row letters, for the counts that are about argument classes.
        e.arg_classes = letters
    return out


def entries(root):
    out = []
    for rel in TABLES:
        for row in read_table(os.path.join(root, rel)):
            out.extend(row_entries(row))
    return out


# Every count the routine tables and their template state.
EXPECTED = {
    # precision c
    "c.routines": 66,
    "c.all_six": 51,
    "c.host_and_twin_only": 9,
    "c.host_and_offload_no_twin": 1,
    "c.offload_only": 5,
    "c.host_only": 0,
    "c.host_entries": 61,
    "c.twins": 60,
    "c.offload_entry_points": 228,
    "c.offload_ilp64": 114,
    "c.offload_lp64": 114,
    "c.entry_points": 349,
    "c.slots": 349,
    "c.names": 591,
    "c.result_int": 2,
    "c.result_real": 0,
    "c.routines_with_f": 7,
    "c.routines_with_c": 3,
    "c.routines_with_w": 7,
    # precision d
    "d.routines": 68,
    "d.all_six": 50,
    "d.host_and_twin_only": 10,
    "d.host_and_offload_no_twin": 2,
    "d.offload_only": 5,
    "d.host_only": 1,
    "d.host_entries": 63,
    "d.twins": 60,
    "d.offload_entry_points": 228,
    "d.offload_ilp64": 114,
    "d.offload_lp64": 114,
    "d.entry_points": 351,
    "d.slots": 351,
    "d.names": 597,
    "d.result_int": 4,
    "d.result_real": 39,
    "d.result_none": 308,
    "d.routines_real_in_all_six": 6,
    "d.routines_with_f": 0,
    "d.routines_with_c": 0,
    "d.routines_with_w": 11,
    # both precisions
    "all.routines": 134,
    "all.all_six": 101,
    "all.host_and_twin_only": 19,
    "all.host_and_offload_no_twin": 3,
    "all.offload_only": 10,
    "all.host_only": 1,
    "all.host_entries": 124,
    "all.twins": 120,
    "all.offload_entry_points": 456,
    "all.entry_points": 700,
    "all.names": 1188,
    "all.result_int": 6,
    "all.result_real": 39,
}

# Stated counts the tables cannot reproduce; reported by check(), not fatal.
KNOWN_MISMATCH = {}


def form_of(e):
    if e.resolver == "sycl":
        for form, width in WIDTHS:
            if e.names[0].lower().endswith("_" + width):
                return form
        raise AssertionError("offload entry %s without width" % e.names[0])
    return "64" if e.names[0].endswith("_64") else "H"


def routine_key(e):
    """(precision, unit of the host form) for the routine an entry belongs to."""
    form = form_of(e)
    suffix = {"H": "", "64": "_64", "OI": "_omp", "OL": "_omp"}[form]
    assert e.unit.startswith("cblas_") and e.unit.endswith(suffix), (e.names[0], e.unit)
    base = e.unit[: len(e.unit) - len(suffix)]
    return base[len("cblas_")], base


def counts(entries):
    per = {}
    for e in entries:
        prec, base = routine_key(e)
        per.setdefault(prec, {}).setdefault(base, []).append(e)
    out = {}
    groups = dict(per)
    groups["all"] = {k: v for p in per.values() for k, v in p.items()}
    for prec, routines in sorted(groups.items()):
        c = {k: 0 for k in (
            "routines", "all_six", "host_and_twin_only", "host_and_offload_no_twin",
            "offload_only", "host_only", "host_entries", "twins",
            "offload_entry_points", "offload_ilp64", "offload_lp64", "entry_points",
            "slots", "names", "result_int", "result_real", "result_none",
            "routines_real_in_all_six", "routines_with_f", "routines_with_c",
            "routines_with_w")}
        slots = set()
        for base, es in routines.items():
            forms = [form_of(e) for e in es]
            n = {f: forms.count(f) for f in FORMS}
            shape = tuple(n[f] for f in FORMS)
            c["routines"] += 1
            c["all_six"] += shape == (1, 1, 2, 2)
            c["host_and_twin_only"] += shape == (1, 1, 0, 0)
            c["host_and_offload_no_twin"] += shape == (1, 0, 2, 2)
            c["offload_only"] += shape == (0, 0, 2, 2)
            c["host_only"] += shape == (1, 0, 0, 0)
            c["host_entries"] += n["H"]
            c["twins"] += n["64"]
            c["offload_ilp64"] += n["OI"]
            c["offload_lp64"] += n["OL"]
            c["offload_entry_points"] += n["OI"] + n["OL"]
            c["routines_real_in_all_six"] += (
                shape == (1, 1, 2, 2) and all(e.result == "real" for e in es))
            letters = set().union(*(e.arg_classes for e in es))
            for a in "fcw":
                c["routines_with_" + a] += a in letters
            for e in es:
                c["entry_points"] += 1
                c["names"] += len(e.names)
                c["result_" + e.result] += 1
                slots.add(e.slot if e.slot is not None else ("own", id(e)))
        c["slots"] = len(slots)
        for k, v in c.items():
            out["%s.%s" % (prec, k)] = v
    wanted = list(EXPECTED) + list(KNOWN_MISMATCH)
    return {k: out.get(k, 0) for k in wanted}


# Entry points as the routine tables' worked examples describe them.
SPOT = [
    ("cblas_cgemm", dict(names=["CBLAS_CGEMM", "cblas_cgemm", "cblas_cgemm_"],
                         lookup="cblas_cgemm", resolver="general", args=14, fargs=0)),
    ("cblas_cgemm_64", dict(lookup="cblas_cgemm_64", args=14)),
    ("AXO_CBLAS_CGEMM_OMP_OFFLOAD_LP64", dict(lookup="AXO_CBLAS_CGEMM_OMP_OFFLOAD_LP64",
                                              resolver="sycl", args=15)),
    ("axo_cblas_cdotc_omp_offload_ilp64", dict(args=7, result="none", unit="cblas_cdotc_omp")),
    ("axo_cblas_cdotu_omp_offload_lp64", dict(args=7)),
    ("cblas_cdotc_sub_64", dict(args=6, unit="cblas_cdotc_64")),
    ("axo_cblas_crotg_omp_offload_lp64", dict(args=5)),
    ("cblas_cherk", dict(args=9, fargs=2)),
    ("axo_cblas_csscal_omp_offload_lp64", dict(args=4, fargs=1)),
    ("axo_cblas_cimatcopy_batch_omp_offload_ilp64", dict(args=11)),
    ("axo_cblas_comatadd_batch_strided_omp_offload_lp64", dict(args=16, fargs=2)),
    ("axo_cget_size_compact", dict(names=["AXO_CGET_SIZE_COMPACT", "axo_cget_size_compact",
                                          "axo_cget_size_compact_"],
                                   result="int", unit="cblas_cget_size_compact")),
    ("axo_dget_size_compact_64", dict(lookup="axo_dget_size_compact_64", result="int",
                                      unit="cblas_dget_size_compact_64")),
    ("cblas_dgemm", dict(args=12, fargs=2)),
    ("axo_cblas_dgemm_omp_offload_lp64", dict(args=13, fargs=2)),
    ("cblas_dcabs1", dict(names=["CBLAS_DCABS1", "cblas_dcabs1", "cblas_dcabs1_"],
                          result="real", args=1)),
    ("axo_cblas_ddot_omp_offload_lp64", dict(args=6, result="real")),
    ("axo_cblas_drotmg_omp_offload_ilp64", dict(args=5, fargs=1)),
    ("axo_cblas_dimatcopy_batch_strided_omp_offload_lp64", dict(args=10, fargs=1)),
    ("AXO_CBLAS_DOMATADD_BATCH_STRIDED_OMP_OFFLOAD_ILP64", dict(args=16, fargs=2)),
    ("cblas_dgemm_pack_get_size_64", dict(result="int", args=4)),
]
ABSENT = ["cblas_crotg_64", "cblas_drotg_64", "cblas_drotmg_64", "cblas_dcabs1_64",
          "axo_cblas_dcabs1_omp_offload_lp64", "axo_cblas_cdotc_sub_omp_offload_lp64",
          "axo_cblas_cgemm3m_omp_offload_ilp64", "cblas_cimatcopy_batch"]


def check(entries):
    for e in entries:
        e.check()
    problems = []
    seen = {}
    for e in entries:
        if e.family != FAMILY:
            problems.append("%s: family %r" % (e.names[0], e.family))
        if e.lookup not in e.names:
            problems.append("%s: looks up %r, not one of its names" % (e.names[0], e.lookup))
        if e.append or e.zext32 or e.sext8 or e.slot is not None or e.policy != "exit":
            problems.append("%s: not a plain exiting stub" % e.names[0])
        for n in e.names:
            if n in seen:
                problems.append("name %s exported twice (%s, %s)" % (n, seen[n], e.names[0]))
            seen[n] = e.names[0]
    by_name = {n: e for e in entries for n in e.names}
    for name, want in SPOT:
        e = by_name.get(name)
        if e is None:
            problems.append("%s: missing" % name)
            continue
        for k, v in want.items():
            if getattr(e, k) != v:
                problems.append("%s: %s is %r, expected %r" % (name, k, getattr(e, k), v))
    for name in ABSENT:
        if name in by_name:
            problems.append("%s: exported, should not be" % name)
    got = counts(entries)
    for k, v in EXPECTED.items():
        if got[k] != v:
            problems.append("count %s: expected %d, got %d" % (k, v, got[k]))
    for k, v in KNOWN_MISMATCH.items():
        if got[k] != v:
            print("known mismatch %s: stated %d, tables give %d" % (k, v, got[k]),
                  file=sys.stderr)
    assert not problems, "cblas family:\n  " + "\n  ".join(problems)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    es = entries(root)
    check(es)
    for k, v in counts(es).items():
        print("%-34s %d" % (k, v))


if __name__ == "__main__":
    main()
