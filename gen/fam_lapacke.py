"""LAPACKE stubs of precision d and the LAPACKE service entries.

Every row of lapacke/d_*.tsv is one routine; each form it lists (plain,
plain_64, work, work_64) becomes one exiting tail stub exported under four
names and looking up the mixed-case LAPACKE_ name.
"""

import os
import sys

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from entry import Entry

FAMILY = "lapacke"
DIR = "lapacke"

# Table files in order; the label is the table's name in the counts.
TABLES = (
    ("utilities_service", "d_utilities_service.tsv"),
    ("bidiagonal_csd_band", "d_bidiagonal_csd_band.tsv"),
    ("general", "d_general.tsv"),
    ("generalized_tridiagonal_hessenberg", "d_generalized_tridiagonal_hessenberg.tsv"),
    ("auxiliary", "d_auxiliary.tsv"),
    ("orthogonal_factors", "d_orthogonal_factors.tsv"),
    ("positive_definite", "d_positive_definite.tsv"),
    ("symmetric_band_packed_tridiagonal", "d_symmetric_band_packed_tridiagonal.tsv"),
    ("symmetric_full", "d_symmetric_full.tsv"),
    ("triangular", "d_triangular.tsv"),
)

COLUMNS = ("routine", "forms", "result", "args", "doubles", "stack_char", "stack_word")
FORMS = {"plain": "", "plain_64": "_64", "work": "_work", "work_64": "_work_64"}
INT_REGS = 6


def _read(path):
    """Rows of one table as dicts, with the file line kept for messages."""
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
                if header != COLUMNS:
                    raise ValueError("%s: header %r, want %r" % (where, header, COLUMNS))
                continue
            if len(cells) != len(COLUMNS):
                raise ValueError("%s: %d cells, want %d" % (where, len(cells), len(COLUMNS)))
            row = dict(zip(COLUMNS, cells))
            row["where"] = where
            rows.append(row)
    return rows


def _parse(row):
    """Decode the cells of one row; returns (forms, {form: count}, doubles, sext8)."""
    where = row["where"]
    forms = row["forms"].split(",")
    for fm in forms:
        if fm not in FORMS:
            raise ValueError("%s: unknown form %r" % (where, fm))
    if len(set(forms)) != len(forms):
        raise ValueError("%s: form repeated" % where)
    has_work = any(fm.startswith("work") for fm in forms)
    parts = row["args"].split("/")
    if len(parts) != (2 if has_work else 1):
        raise ValueError("%s: args %r does not match forms %r" % (where, row["args"], row["forms"]))
    plain, work = int(parts[0]), int(parts[-1])
    count = {fm: (work if fm.startswith("work") else plain) for fm in forms}
    doubles = int(row["doubles"])
    if doubles > min(count.values()):
        raise ValueError("%s: more doubles than arguments" % where)

    sext8 = []
    if row["stack_char"] != "-" or row["stack_word"] != "-":
        argno, word = int(row["stack_char"]), int(row["stack_word"])
        pos = INT_REGS + word
        # Doubles ahead of the char take no integer position.
        before = argno - pos
        if not 0 <= before <= doubles:
            raise ValueError("%s: argument %d cannot be stack word %d" % (where, argno, word))
        if pos > min(count.values()) - doubles:
            raise ValueError("%s: stack word %d beyond the arguments" % (where, word))
        sext8 = [pos]
    return forms, count, doubles, sext8


def entries(root):
    out = []
    for label, fname in TABLES:
        for row in _read(os.path.join(root, DIR, fname)):
            forms, count, doubles, sext8 = _parse(row)
            for fm in forms:
                n = row["routine"] + FORMS[fm]
                e = Entry(
                    names=["LAPACKE_" + n.upper(), "LAPACKE_" + n, "lapacke_" + n, "lapacke_" + n + "_"],
                    lookup="LAPACKE_" + n,
                    resolver="general",
                    policy="exit",
                    result=row["result"],
                    fwd="tail",
                    args=count[fm] - doubles,
                    fargs=doubles,
                    sext8=list(sext8),
                    unit="_lapacke_" + n,
                    family=FAMILY,
                )
                e.table = label
                out.append(e)
    return out


EXPECTED = {
    "entry points": 1253,
    "names": 5012,
    "routines with a widened stack char": 3,
    "entry points with a widened stack char": 12,
    "real-result entry points": 18,

    "utilities_service: rows": 37,
    "utilities_service: entry points": 71,
    "utilities_service: names": 284,
    "utilities_service: rows with one form": 3,
    "utilities_service: transposition rows of result none": 15,
    "utilities_service: routines with a widened stack char": 0,
    "utilities_service: most stack words": 3,
    "LAPACKE_get_nancheck: arguments": 0,

    "bidiagonal_csd_band: rows": 16,
    "bidiagonal_csd_band: entry points": 64,
    "bidiagonal_csd_band: names": 256,
    "bidiagonal_csd_band: rows with four forms": 16,
    "bidiagonal_csd_band: routines with a widened stack char": 0,
    "bidiagonal_csd_band: most arguments": 29,
    "LAPACKE_dbbcsd: stack words": 21,
    "LAPACKE_dbbcsd_work: stack words": 23,
    "LAPACKE_dbbcsd_work: arguments": 29,
    "LAPACKE_dgbsvxx_work: arguments": 29,
    "LAPACKE_dgbsvxx_work: stack words": 23,

    "general: rows": 50,
    "general: entry points": 198,
    "general: names": 792,
    "general: rows with four forms": 49,
    "general: rows with two forms": 1,
    "general: routines with doubles": 5,
    "general: routines with a widened stack char": 1,
    "general: rows whose work form has the plain count": 11,
    "general: most arguments": 27,
    "general: most stack words": 21,
    "general: fewest arguments": 5,
    "LAPACKE_dgesvxx_work: arguments": 27,
    "LAPACKE_dgesvxx_work: stack words": 21,
    "LAPACKE_dgetri: arguments": 5,
    "LAPACKE_dgetri: stack words": 0,

    "generalized_tridiagonal_hessenberg: rows": 27,
    "generalized_tridiagonal_hessenberg: entry points": 108,
    "generalized_tridiagonal_hessenberg: rows with four forms": 27,
    "generalized_tridiagonal_hessenberg: routines with doubles": 3,
    "generalized_tridiagonal_hessenberg: routines with a widened stack char": 0,
    "generalized_tridiagonal_hessenberg: most arguments": 29,
    "LAPACKE_dggevx_work: arguments": 29,
    "LAPACKE_dggesx_work: arguments": 26,
    "LAPACKE_dgttrf: arguments": 6,
    "LAPACKE_dgttrf: stack words": 0,

    "auxiliary: rows": 26,
    "auxiliary: entry points": 94,
    "auxiliary: rows with four forms": 21,
    "auxiliary: rows with two forms": 5,
    "auxiliary: real-result entry points": 18,
    "auxiliary: routines with doubles": 8,
    "auxiliary: routines with a widened stack char": 1,
    "auxiliary: rows whose work form has the plain count": 19,
    "auxiliary: most stack words": 10,
    "LAPACKE_dlarfb_work: arguments": 16,
    "LAPACKE_dlarfb_work: stack words": 10,
    "LAPACKE_dlamch: arguments": 1,
    "LAPACKE_dlapy3: arguments": 3,
    "LAPACKE_dlapy3: integer-class arguments": 0,

    "orthogonal_factors: rows": 23,
    "orthogonal_factors: entry points": 90,
    "orthogonal_factors: rows with four forms": 22,
    "orthogonal_factors: rows with two forms": 1,
    "orthogonal_factors: routines with doubles": 0,
    "orthogonal_factors: routines with a widened stack char": 1,
    "orthogonal_factors: most arguments": 30,
    "LAPACKE_dorcsd_work: arguments": 30,
    "LAPACKE_dorcsd_work: stack words": 24,
    "LAPACKE_dorgtr: arguments": 6,
    "LAPACKE_dorgtr: stack words": 0,

    "positive_definite: rows": 39,
    "positive_definite: entry points": 156,
    "positive_definite: names": 624,
    "positive_definite: rows with four forms": 39,
    "positive_definite: routines with a widened stack char": 0,
    "positive_definite: most arguments": 25,
    "LAPACKE_dposvxx_work: arguments": 25,
    "LAPACKE_dposvxx_work: stack words": 19,

    "symmetric_band_packed_tridiagonal: rows": 40,
    "symmetric_band_packed_tridiagonal: entry points": 160,
    "symmetric_band_packed_tridiagonal: names": 640,
    "symmetric_band_packed_tridiagonal: rows with four forms": 40,
    "symmetric_band_packed_tridiagonal: routines with doubles": 12,
    "symmetric_band_packed_tridiagonal: routines with a widened stack char": 0,
    "symmetric_band_packed_tridiagonal: most arguments": 25,
    "symmetric_band_packed_tridiagonal: most stack words": 16,
    "LAPACKE_dsbgvx_work: arguments": 25,
    "LAPACKE_dsbgvx_work: stack words": 16,
    "LAPACKE_dsterf: arguments": 3,
    "LAPACKE_dsterf: stack words": 0,

    "symmetric_full: rows": 43,
    "symmetric_full: entry points": 172,
    "symmetric_full: names": 688,
    "symmetric_full: rows with four forms": 43,
    "symmetric_full: routines with a widened stack char": 0,
    "symmetric_full: rows whose work form has the plain count": 7,
    "symmetric_full: most arguments": 26,
    "LAPACKE_dsysvxx_work: arguments": 26,
    "LAPACKE_dsysvxx_work: stack words": 20,
    "LAPACKE_dsytrf: arguments": 6,
    "LAPACKE_dsytrf: stack words": 0,

    "triangular: rows": 35,
    "triangular: entry points": 140,
    "triangular: rows with four forms": 35,
    "triangular: routines with doubles": 2,
    "triangular: routines with a widened stack char": 0,
    "triangular: most stack words": 19,
    "LAPACKE_dtgsen_work: arguments": 25,
    "LAPACKE_dtgsen_work: stack words": 19,
    "LAPACKE_dtgsja_work: arguments": 25,
    "LAPACKE_dtgsja_work: stack words": 17,
    "LAPACKE_dtptri: arguments": 5,
    "LAPACKE_dtptri: stack words": 0,
}

# Stated counts the tables cannot reproduce; reported, not enforced.
KNOWN_MISMATCH = {}


def _routine(e):
    n = e.lookup[len("LAPACKE_"):]
    if n.endswith("_64"):
        n = n[:-3]
    if n.endswith("_work"):
        n = n[:-5]
    return n


def _is_work(e):
    return e.lookup.endswith("_work") or e.lookup.endswith("_work_64")


def _nargs(e):
    return e.args + e.fargs


def _stack(e):
    return max(0, e.args - INT_REGS)


def _group(es):
    rows = {}
    for e in es:
        rows.setdefault(_routine(e), []).append(e)
    return rows


def _same_count(forms):
    plain = {_nargs(e) for e in forms if not _is_work(e)}
    work = {_nargs(e) for e in forms if _is_work(e)}
    return bool(plain) and plain == work


def _metrics(es):
    rows = _group(es)
    return {
        "rows": len(rows),
        "entry points": len(es),
        "names": sum(len(e.names) for e in es),
        "rows with one form": sum(len(v) == 1 for v in rows.values()),
        "rows with two forms": sum(len(v) == 2 for v in rows.values()),
        "rows with four forms": sum(len(v) == 4 for v in rows.values()),
        "transposition rows of result none": sum(
            r.endswith("_trans") and all(e.result == "none" for e in v) for r, v in rows.items()),
        "real-result entry points": sum(e.result == "real" for e in es),
        "routines with doubles": sum(any(e.fargs for e in v) for v in rows.values()),
        "routines with a widened stack char": sum(any(e.sext8 for e in v) for v in rows.values()),
        "entry points with a widened stack char": sum(bool(e.sext8) for e in es),
        "rows whose work form has the plain count": sum(_same_count(v) for v in rows.values()),
        "most arguments": max(map(_nargs, es), default=0),
        "fewest arguments": min(map(_nargs, es), default=0),
        "most stack words": max(map(_stack, es), default=0),
    }


def counts(entries):
    have = dict(_metrics(entries))
    for label, _ in TABLES:
        part = [e for e in entries if getattr(e, "table", None) == label]
        for k, v in _metrics(part).items():
            have["%s: %s" % (label, k)] = v
    for e in entries:
        have[e.lookup + ": arguments"] = _nargs(e)
        have[e.lookup + ": integer-class arguments"] = e.args
        have[e.lookup + ": stack words"] = _stack(e)
    keys = list(EXPECTED) + [k for k in KNOWN_MISMATCH if k not in EXPECTED]
    return {k: have.get(k) for k in keys}


def check(entries):
    for e in entries:
        e.check()
        assert e.family == FAMILY, (e.lookup, e.family)
        assert e.args is not None, e.lookup
        for p in e.sext8:
            assert INT_REGS < p <= e.args, (e.lookup, p)

    problems = []
    for what, get in (("name", lambda e: e.names),
                      ("looked-up name", lambda e: [e.lookup]),
                      ("unit", lambda e: [e.unit])):
        seen = {}
        for e in entries:
            for n in get(e):
                if n in seen:
                    problems.append("%s %s repeated (%s, %s)" % (what, n, seen[n], e.lookup))
                seen[n] = e.lookup

    got = counts(entries)
    for k, want in EXPECTED.items():
        if got.get(k) != want:
            problems.append("%s: expected %s, computed %s" % (k, want, got.get(k)))
    assert not problems, "lapacke family check failed:\n  " + "\n  ".join(problems)

    for k, stated in KNOWN_MISMATCH.items():
        print("known mismatch: %s: stated %s, computed %s" % (k, stated, got.get(k)),
              file=sys.stderr)


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    es = entries(root)
    check(es)
    for k, v in counts(es).items():
        print("%s: %s" % (k, v))
