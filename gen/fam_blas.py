"""Fortran BLAS and matrix-copy entry points.

Tables (repository root relative):
  blas/fortran_{c,d,s,z,ext}.tsv  one row per routine; the ILP64 twin is on
                                  its routine's row (column _64)
  blas/matcopy.tsv                one row per matrix copy/add routine: a
                                  Fortran entry and a C entry

Fortran BLAS stubs are silent, on the general resolver, and look up their
own upper-case name.  They drop the caller's hidden lengths and append one
length 1 per CHARACTER argument, preceded by a 0 in the group-batch forms.

Matrix-copy stubs exit on failure and always tail-jump.  The Fortran entry
looks up its lower-case name and hands the caller's own lengths on in
place; its args therefore count the visible addresses and those lengths.
The C entry looks up its own name.
"""

import os
import re
import sys
from collections import Counter

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from entry import Entry  # noqa: E402

FAMILY = "blas"
TABLES = ("c", "d", "s", "z", "ext")
GET_FORMAT = "AXO_GET_FORMAT_COMPACT"

# Variant ids of the template, in the order the counts are kept.
VARIANTS = ("plain", "complex_fn", "real_fn", "int_fn", "int_len_in_regs",
            "len_sub", "len_int", "batch_zero", "batch_zero_len",
            "compact", "query")


def _variant_counts():
    rows = {
        "plain":           (37, 37, 37, 37, 0),
        "complex_fn":      (8, 0, 0, 8, 0),
        "real_fn":         (0, 17, 17, 0, 0),
        "int_fn":          (0, 0, 0, 0, 26),
        "int_len_in_regs": (0, 2, 2, 0, 8),
        "len_sub":         (66, 67, 67, 66, 40),
        "len_int":         (0, 0, 0, 0, 8),
        "batch_zero":      (4, 4, 4, 4, 0),
        "batch_zero_len":  (12, 10, 10, 12, 0),
        "compact":         (8, 8, 8, 8, 0),
        "query":           (0, 0, 0, 0, 1),
    }
    out = {}
    for v, nums in rows.items():
        for t, n in zip(("c", "d", "s", "z", "ext"), nums):
            out["variant.%s.%s" % (v, t)] = n
    for t, n in zip(("c", "d", "s", "z", "ext"), (135, 145, 145, 135, 83)):
        out["variant.total.%s" % t] = n
    return out


EXPECTED = {
    # Fortran BLAS as a whole
    "blas.entries": 643, "blas.lp64": 332, "blas.twins": 311,
    "blas.silent": 643, "blas.names": 2207, "blas.slots": 643,
    "blas.units": 332, "blas.units_without_twin": 21,
    "blas.call": 374, "blas.tail": 269,
    "blas.lp64_four_names": 278, "blas.lp64_three_names": 54,
    "blas.direct_routines": 20, "blas.pack_size_queries": 6,
    # precision c
    "c.routines": 70, "c.entries": 135, "c.twins": 65, "c.slots": 135,
    "c.tail_routines": 27, "c.tail": 53, "c.call_routines": 43, "c.call": 82,
    "c.hidden_routines": 4, "c.no_twin": 5, "c.compact_routines": 4,
    "c.zero_routines": 8, "c.zero_alone_routines": 2,
    # precision d
    "d.routines": 75, "d.entries": 145, "d.twins": 70, "d.slots": 145,
    "d.real_routines": 9, "d.real": 17, "d.int_routines": 1, "d.int": 2,
    "d.tail_append_routines": 1, "d.hidden_routines": 0,
    "d.no_twin": 5, "d.compact_routines": 4, "d.zero_routines": 7,
    "d.zero_alone_routines": 2, "d.tail": 64, "d.call": 81,
    "d.call_routines": 42, "d.call_twins": 39, "d.names": 501,
    "d.four_name_rows": 66, "d.three_name_rows": 9,
    # integer, half and bfloat16 gemm, index search, JIT
    "ext.routines": 42, "ext.twins": 41, "ext.entries": 83, "ext.slots": 83,
    "ext.int_routines": 22, "ext.int": 43, "ext.int_tail_routines": 18,
    "ext.int_call_routines": 4, "ext.call_routines": 24, "ext.call": 48,
    "ext.tail": 35, "ext.four_name_rows": 24, "ext.three_name_rows": 18,
    "ext.no_twin": 1, "ext.three_length_routines": 4,
    # precision s
    "s.routines": 75, "s.entries": 145, "s.twins": 70, "s.slots": 145,
    "s.real_routines": 9, "s.real": 17, "s.int_routines": 1, "s.int": 2,
    "s.tail_append_routines": 1, "s.hidden_routines": 0,
    "s.no_twin": 5, "s.compact_routines": 4, "s.zero_routines": 7,
    "s.zero_alone_routines": 2, "s.tail": 64, "s.call": 81,
    "s.names": 501, "s.four_name_rows": 66, "s.three_name_rows": 9,
    # precision z
    "z.routines": 70, "z.entries": 135, "z.twins": 65, "z.slots": 135,
    "z.hidden_routines": 4, "z.hidden": 8, "z.real_routines": 0,
    "z.int_routines": 0, "z.no_twin": 5, "z.compact_routines": 4,
    "z.zero_routines": 8, "z.zero_alone_routines": 2,
    "z.tail": 53, "z.call": 82, "z.names": 466,
    "z.four_name_rows": 61, "z.three_name_rows": 9,
    # matrix copy, transposition and addition
    "matcopy.routines": 36, "matcopy.operations": 9, "matcopy.precisions": 4,
    "matcopy.entries": 72, "matcopy.fortran_entries": 36,
    "matcopy.c_entries": 36, "matcopy.names": 144, "matcopy.slots": 72,
    "matcopy.exiting": 72, "matcopy.tail": 72, "matcopy.names_64": 0,
    "matcopy.two_length_operations": 7, "matcopy.three_length_operations": 2,
}
EXPECTED.update(_variant_counts())

# Counts the tables cannot reproduce; reported by check() without failing.
KNOWN_MISMATCH = {}

# First and last source unit of each table.
UNIT_SPAN = {
    "c": ("_caxpby", "_ctrsv"), "d": ("_dasum", "_dznrm2"),
    "ext": ("_gemm_bf16bf16f32", "_axo_zgemm_jit"),
    "s": ("_sasum", "_strsv"), "z": ("_zaxpby", "_ztrsv"),
    "matcopy": ("_axo_cimatcopy", "_axo_zomatcopy_batch_strided"),
}


# Known shapes of single routines, checked against the rows: visible
# argument count (a hidden result address not counted) and appended values.
# '?' stands for each precision letter C, D, S, Z.
KNOWN_SHAPES = """
CGEMM 13 1,1        CHPR 6 1            CHER 7 1            CGEM2VC 14 -
CAXPY_BATCH 8 0     CAXPY_BATCH_STRIDED 9 -                 CDOTC 5 -
CDOTU 5 -           CDOTCI 4 -          CDOTUI 4 -          CGEMM3M_BATCH 15 0;1,1
CTRSM_BATCH 13 0;1,1,1,1                CAXPY_DIRECT 7 -    CGEMM_DIRECT 14 1,1
AXO_CGEMM_COMPACT 16 -                  AXO_CTRSM_COMPACT 14 -
DSPR 6 1            DSYR 7 1            DGEMM 13 1,1        DGEMM_BATCH 15 0;1,1
DCOPY_BATCH 7 0     DGEMM_BATCH_STRIDED 17 1,1              DTRSM_BATCH 13 0;1,1,1,1
DDOT 5 -            DDOT_DIRECT 5 -     DAXPY_DIRECT 7 -    DGEMM_DIRECT 14 1,1
DGEMM_PACK_GET_SIZE 4 1                 AXO_DGEMM_COMPACT 16 -
AXO_DTRSM_COMPACT 14 -
SSPR 6 1            SSYR 7 1            SGEMM_BATCH 15 0;1,1
SCOPY_BATCH 7 0     SGEMM_BATCH_STRIDED 17 1,1              SDOT 5 -
SDOT_DIRECT 5 -     SAXPY_DIRECT 7 -    SGEMM_DIRECT 14 1,1
SGEMM_PACK_GET_SIZE 4 1                 AXO_SGEMM_COMPACT 16 -
AXO_STRSM_COMPACT 14 -
ZHPR 6 1            ZHER 7 1            ZGEMM3M_BATCH 15 0;1,1
ZCOPY_BATCH 7 0     ZGEMM_BATCH_STRIDED 17 1,1              ZAXPY_DIRECT 7 -
ZGEMM3M_DIRECT 14 1,1                   ZDOTC 5 -           AXO_ZGEMM_COMPACT 16 -
AXO_ZTRSM_COMPACT 14 -
GEMM_S16S16S32 17 1,1,1                 GEMM_S16S16S32_COMPUTE 17 1,1,1
GEMM_S8U8S32 17 1,1,1                   GEMM_S8U8S32_COMPUTE 17 1,1,1
GEMM_S16S16S32_PACK 8 1,1               GEMM_S8U8S32_PACK 8 1,1
GEMM_BF16BF16F32 13 1,1                 GEMM_BF16BF16F32_COMPUTE 13 1,1
GEMM_BF16BF16F32_PACK 8 1,1             HGEMM 13 1,1        HGEMM_COMPUTE 12 1,1
HGEMM_PACK 9 1,1    HGEMM_PACK_GET_SIZE 4 1                 GEMM_S8U8S32_PACK_GET_SIZE 4 1
GEMM_S16S16S32_PACK_GET_SIZE 4 1        GEMM_BF16BF16F32_PACK_GET_SIZE 4 1
I?AMAX 3 -          I?AMIN 3 -          AXO_JIT_DESTROY 1 - AXO_JIT_GET_?GEMM_PTR 1 -
AXO_JIT_CREATE_?GEMM 11 1,1             AXO_?GEMM_JIT 13 1,1
AXO_?GEMM_DIRECT_JIT 14 1,1             AXO_GET_FORMAT_COMPACT 0 -
"""

# Matrix copy: known visible argument and length counts.
KNOWN_MATCOPY = {"AXO_COMATADD": (13, 3), "AXO_CIMATCOPY": (8, 2)}


class TableError(ValueError):
    pass


def _need(cond, what, msg):
    if not cond:
        raise TableError("%s: %s" % (what, msg))


def _read(path):
    """Rows of a tab-separated table as dicts keyed by the header line."""
    rows, header = [], None
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if header is None:
                header = cells
                continue
            _need(len(cells) == len(header), "%s:%d" % (path, lineno),
                  "%d cells, header has %d" % (len(cells), len(header)))
            rows.append(dict(zip(header, cells)))
    return rows


# --- name rules ----------------------------------------------------------

def forwarding(args, append):
    """Call-and-return exactly when something is appended and the argument
    list then exceeds the six integer registers."""
    return "call" if append and args + len(append) > 6 else "tail"


def is_direct(r):
    return r.endswith("_DIRECT")


def is_compact(r):
    return r.startswith("AXO_") and r.endswith("_COMPACT")


def is_jit(r):
    return r.startswith("AXO_") and "JIT" in r


def has_hidden_result(r):
    return re.fullmatch(r"[CZ]DOT[CU]I?", r) is not None


def fortran_names(routine, count):
    low = routine.lower()
    names = [routine, low, low + "_"]
    if count == 4:
        names.append("axo_blas__" + low)
    return names


def twin_names(routine):
    up = routine + "_64"
    return [up, up.lower(), up.lower() + "_"]


def unit_name(routine):
    low = routine.lower()
    if is_compact(routine):
        low = low[len("axo_"):]
    return "_" + low


def _base(e):
    """LP64 routine name of a Fortran BLAS entry."""
    r = e.names[0]
    return r[:-3] if r.endswith("_64") else r


def _is_twin(e):
    return e.names[0].endswith("_64")


def _is_matcopy(e):
    return e.unit.startswith("_axo_") and "mat" in e.unit


def table_of(e):
    """Table an entry comes from, by its routine name."""
    if _is_matcopy(e):
        return "matcopy"
    r = _base(e)
    if (r.startswith(("GEMM_", "HGEMM", "I", "AXO_JIT_", "AXO_GET_"))
            or (r.startswith("AXO_") and r.endswith("_JIT"))):
        return "ext"
    if r.startswith("AXO_"):
        return r[4].lower()
    return r[0].lower()


# --- cell parsing --------------------------------------------------------

def _positions(text):
    out = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def _widths(text, kinds):
    """'int32*2,8byte*5' -> ['int32', 'int32', '8byte', ...]."""
    out = []
    for part in text.split(","):
        m = re.fullmatch(r"(\w+)\*(\d+)", part)
        if not m or m[1] not in kinds:
            raise TableError("bad width list %r" % text)
        out += [m[1]] * int(m[2])
    return out


def parse_args(cell):
    """Args cell -> (count, integer-class widths or None, float count).

    '13': thirteen addresses.  '16:int32@1-3,15': all by value, those
    positions int32, the rest 8-byte.  '14:float*1;int32*5,8byte*6,...':
    floating scalars and the integer-class widths in order."""
    count, _, layout = cell.partition(":")
    count = int(count)
    if not layout:
        return count, None, 0
    floats, ints, pos32 = 0, None, None
    for item in layout.split(";"):
        m = re.fullmatch(r"(float|double)\*(\d+)", item)
        if m:
            floats += int(m[2])
        elif item.startswith("int32@"):
            pos32 = _positions(item[len("int32@"):])
        else:
            ints = _widths(item, ("int32", "8byte"))
    if pos32 is not None:
        if ints is not None or max(pos32) > count - floats:
            raise TableError("bad argument layout %r" % cell)
        ints = ["int32" if i in pos32 else "8byte"
                for i in range(1, count - floats + 1)]
    if ints is None or len(ints) + floats != count:
        raise TableError("argument layout %r does not add up" % cell)
    return count, ints, floats


def parse_appended(cell):
    """'-', '0', '1,1', '0;1,1' -> list of appended values."""
    if cell == "-":
        return []
    zero, _, lengths = cell.rpartition(";")
    if not zero and lengths == "0":
        return [0]
    if zero not in ("", "0") or any(x != "1" for x in lengths.split(",")):
        raise TableError("bad Appended cell %r" % cell)
    return [0] * (zero == "0") + [1] * len(lengths.split(","))


# --- Fortran BLAS --------------------------------------------------------

def _blas_entries(rows, table):
    out = []
    for row in rows:
        r = row["Routine"]
        nargs, ints, floats = parse_args(row["Args"])
        append = parse_appended(row["Appended"])
        kind = row["Result"]
        _need(kind in ("none", "int", "real", "hidden"), r, "result " + kind)
        _need(row["_64"] in ("yes", "no"), r, "_64 " + row["_64"])
        _need(row["Names"] in ("3", "4"), r, "Names " + row["Names"])
        hidden = kind == "hidden"
        args = len(ints) if ints is not None else nargs + hidden
        fwd = forwarding(args, append)
        _need(fwd == row["Fwd"], r,
              "forwarding rule gives %s, table says %s" % (fwd, row["Fwd"]))
        _need(hidden == has_hidden_result(r), r, "hidden result")
        _need((ints is not None) == (is_compact(r) and r != GET_FORMAT), r,
              "by-value arguments only in the compact entries")
        _need(not (floats and append), r, "floating scalars and appended values")
        three = is_direct(r) or is_compact(r) or is_jit(r)
        _need((row["Names"] == "3") == three, r, "alias set")
        _need((row["_64"] == "no") == (is_direct(r) or r == GET_FORMAT), r,
              "twin")
        sets = [fortran_names(r, int(row["Names"]))]
        if row["_64"] == "yes":
            sets.append(twin_names(r))
        for names in sets:
            out.append(Entry(names=names, lookup=names[0], resolver="general",
                             policy="silent", result="none" if hidden else kind,
                             fwd=fwd, args=args, fargs=floats,
                             append=list(append), unit=unit_name(r),
                             family=FAMILY))
        _need(table_of(out[-1]) == table, r, "routine does not belong in " + table)
    return out


def _blas_rules(entries):
    """Rules the template states as name lists, checked against the rows."""
    lp = {e.names[0]: e for e in entries if not _is_matcopy(e) and not _is_twin(e)}

    def lengths(e):
        return e.append.count(1)

    zero = {p + op for p in "CDSZ" for op in (
        "AXPY_BATCH", "COPY_BATCH", "DGMM_BATCH", "GEMM_BATCH", "GEMV_BATCH",
        "SYRK_BATCH", "TRSM_BATCH")} | {"CGEMM3M_BATCH", "ZGEMM3M_BATCH"}
    got = {r for r, e in lp.items() if e.append[:1] == [0]}
    _need(got == zero, "appended zero", "rows %s" % sorted(got ^ zero))

    four = {p + op for p in "CDSZ" for op in (
        "TRMM", "TRSM", "TRSM_BATCH", "TRSM_BATCH_STRIDED", "TRSM_DIRECT")}
    four |= {"DPTRMM", "SPTRMM"}
    got = {r for r, e in lp.items() if lengths(e) == 4}
    _need(got == four, "four lengths", "rows %s" % sorted(got ^ four))

    packs = {"DGEMM_PACK_GET_SIZE", "SGEMM_PACK_GET_SIZE",
             "HGEMM_PACK_GET_SIZE", "GEMM_S8U8S32_PACK_GET_SIZE",
             "GEMM_S16S16S32_PACK_GET_SIZE", "GEMM_BF16BF16F32_PACK_GET_SIZE"}
    got = {r for r, e in lp.items() if e.fwd == "tail" and e.append}
    _need(got == packs, "tail with appended", "rows %s" % sorted(got ^ packs))
    for r in packs:
        _need(lp[r].args == 4 and lp[r].append == [1] and lp[r].result == "int",
              r, "pack-size query shape")

    none = [r for r in lp if re.fullmatch(
        r"[CDSZ]GER[CU]?|[CDSZ]GEM2V[CU]|I[CDSZ]AMA[XN]|I[CDSZ]AMIN"
        r"|[CDSZ](AXPY|COPY)_BATCH(_STRIDED)?|[CDSZ]AXPY_DIRECT|[DS]DOT_DIRECT"
        r"|AXO_.*_COMPACT|AXO_JIT_GET_[CDSZ]GEMM_PTR|AXO_JIT_DESTROY", r)]
    for r in none:
        _need(lengths(lp[r]) == 0, r, "takes no CHARACTER argument")

    words = KNOWN_SHAPES.split()
    for r, n, app in zip(words[0::3], words[1::3], words[2::3]):
        for name in ([r.replace("?", p) for p in "CDSZ"] if "?" in r else [r]):
            e = lp.get(name)
            _need(e is not None, name, "known routine missing")
            visible = e.args + e.fargs - has_hidden_result(name)
            _need(visible == int(n), name, "%d visible arguments, expected %s"
                  % (visible, n))
            _need(e.append == parse_appended(app), name,
                  "appends %s, expected %s" % (e.append, app))

    # A direct form takes one argument more than its plain routine (the dot
    # forms as many) and the same lengths.
    for r, e in lp.items():
        if not is_direct(r):
            continue
        plain = lp[r[:-len("_DIRECT")]]
        extra = 0 if "DOT" in r else 1
        _need(e.args == plain.args + extra and e.append == plain.append, r,
              "shape against " + plain.names[0])


# --- matrix copy ---------------------------------------------------------

def _matcopy_entries(rows):
    out = []
    for row in rows:
        f, c = row["Fortran"], row["C"]
        m = re.fullmatch(r"AXO_([SDCZ])([A-Z0-9_]+)", f)
        _need(m is not None, f, "name")
        letter, op = m[1], m[2].lower()
        _need(c == "AXO_" + letter + op, f, "C entry name " + c)
        nargs, nlen = int(row["Args"]), int(row["Lengths"])
        ints = _widths(row["C_ints"], ("int32", "int64"))
        scalars = int(row["Scalars"])
        opts = ints.count("int32")
        batch = op.endswith("_batch")
        _need(ints == ["int32"] * opts + ["int64"] * (len(ints) - opts), f,
              "option characters come first")
        _need(len(ints) + scalars == nargs, f, "C arguments do not add up")
        _need((opts == 1) == batch, f, "option characters")
        _need(scalars == (0 if batch else 2 if "matadd" in op else 1), f,
              "scalars")
        _need(nlen == (3 if "matadd" in op else 2), f, "lengths")
        _need(nargs >= 8, f, "lengths must lie on the stack")
        _need(KNOWN_MATCOPY.get(f, (nargs, nlen)) == (nargs, nlen), f,
              "shape differs from the known one")
        low = f.lower()
        common = dict(resolver="general", policy="exit", result="none",
                      fwd="tail", unit="_" + low, family=FAMILY)
        out.append(Entry(names=[f, low, low + "_"], lookup=low,
                         args=nargs + nlen, **common))
        out.append(Entry(names=[c], lookup=c, args=len(ints),
                         fargs=scalars * (2 if letter == "Z" else 1), **common))
    return out


# --- interface -----------------------------------------------------------

def entries(root):
    out = []
    for t in TABLES:
        rows = _read(os.path.join(root, "blas", "fortran_%s.tsv" % t))
        out += _blas_entries(rows, t)
    _blas_rules(out)
    out += _matcopy_entries(_read(os.path.join(root, "blas", "matcopy.tsv")))
    return out


def variant(e):
    """Template variant of a Fortran BLAS entry ('other' if none fits)."""
    r = _base(e)
    if e.args == 0:
        return "query"
    if is_compact(r):
        return "compact"
    if e.fwd == "tail":
        if e.append:
            return "int_len_in_regs" if e.result == "int" else "other"
        if has_hidden_result(r):
            return "complex_fn"
        return {"none": "plain", "real": "real_fn", "int": "int_fn"}[e.result]
    if e.append[:1] == [0]:
        return "batch_zero" if len(e.append) == 1 else "batch_zero_len"
    return {"none": "len_sub", "int": "len_int"}.get(e.result, "other")


def _slots(es):
    return (sum(1 for e in es if e.slot is None)
            + len({e.slot for e in es if e.slot is not None}))


def counts(entries):
    got = Counter()
    blas = [e for e in entries if not _is_matcopy(e)]
    mc = [e for e in entries if _is_matcopy(e)]

    def group(prefix, es):
        lp = [e for e in es if not _is_twin(e)]
        tw = [e for e in es if _is_twin(e)]
        units = Counter(e.unit for e in es)
        got[prefix + "routines"] += len(units)
        got[prefix + "entries"] += len(es)
        got[prefix + "lp64"] += len(lp)
        got[prefix + "twins"] += len(tw)
        got[prefix + "slots"] += _slots(es)
        got[prefix + "names"] += sum(len(e.names) for e in es)
        got[prefix + "no_twin"] += sum(1 for n in units.values() if n == 1)
        got[prefix + "silent"] += sum(e.policy == "silent" for e in es)
        for e in lp:
            r = _base(e)
            got[prefix + "%s_routines" % e.fwd] += 1
            got[prefix + "four_name_rows"] += len(e.names) == 4
            got[prefix + "three_name_rows"] += len(e.names) == 3
            got[prefix + "hidden_routines"] += has_hidden_result(r)
            got[prefix + "real_routines"] += e.result == "real"
            got[prefix + "int_routines"] += e.result == "int"
            got[prefix + "int_%s_routines" % e.fwd] += e.result == "int"
            got[prefix + "compact_routines"] += is_compact(r) and e.args > 0
            got[prefix + "zero_routines"] += e.append[:1] == [0]
            got[prefix + "zero_alone_routines"] += e.append == [0]
            got[prefix + "tail_append_routines"] += e.fwd == "tail" and bool(e.append)
            got[prefix + "three_length_routines"] += e.append.count(1) == 3
            got[prefix + "direct_routines"] += is_direct(r)
        for e in es:
            got[prefix + e.fwd] += 1
            got[prefix + "call_twins"] += _is_twin(e) and e.fwd == "call"
            got[prefix + "hidden"] += has_hidden_result(_base(e))
            got[prefix + "real"] += e.result == "real"
            got[prefix + "int"] += e.result == "int"

    group("blas.", blas)
    got["blas.units"] = got.pop("blas.routines")
    got["blas.units_without_twin"] = got.pop("blas.no_twin")
    got["blas.lp64_four_names"] = got.pop("blas.four_name_rows")
    got["blas.lp64_three_names"] = got.pop("blas.three_name_rows")
    got["blas.pack_size_queries"] = got.pop("blas.tail_append_routines")
    for t in TABLES:
        group(t + ".", [e for e in blas if table_of(e) == t])
    for v in VARIANTS:
        for t in TABLES:
            got["variant.%s.%s" % (v, t)] += 0
    for e in blas:
        t = table_of(e)
        got["variant.%s.%s" % (variant(e), t)] += 1
        got["variant.total.%s" % t] += 1

    fortran = [e for e in mc if len(e.names) == 3]
    centry = {e.unit: e for e in mc if len(e.names) == 1}
    got["matcopy.routines"] = len({e.unit for e in mc})
    got["matcopy.entries"] = len(mc)
    got["matcopy.fortran_entries"] = len(fortran)
    got["matcopy.c_entries"] = len(centry)
    got["matcopy.names"] = sum(len(e.names) for e in mc)
    got["matcopy.slots"] = _slots(mc)
    got["matcopy.exiting"] = sum(e.policy == "exit" for e in mc)
    got["matcopy.tail"] = sum(e.fwd == "tail" for e in mc)
    got["matcopy.names_64"] = sum(n.endswith(("_64", "_64_"))
                                  for e in mc for n in e.names)
    ops, letters, oplen = set(), set(), {}
    for e in fortran:
        letter, op = e.names[1][4], e.names[1][5:]
        ops.add(op)
        letters.add(letter)
        c = centry[e.unit]
        scalars = c.fargs // (2 if letter == "z" else 1)
        oplen.setdefault(op, set()).add(e.args - c.args - scalars)
    got["matcopy.operations"] = len(ops)
    got["matcopy.precisions"] = len(letters)
    for n, word in ((2, "two"), (3, "three")):
        got["matcopy.%s_length_operations" % word] = sum(
            1 for s in oplen.values() if s == {n})

    # The expected keys, and any entry that fits no variant.
    return {k: v for k, v in got.items()
            if k in EXPECTED or (k.startswith("variant.other.") and v)}


def check(entries):
    for e in entries:
        e.check()
    problems = []
    for what, key in (("exported name", lambda e: e.names),
                      ("looked-up name", lambda e: [e.lookup])):
        seen = Counter(n for e in entries for n in key(e))
        dup = sorted(n for n, k in seen.items() if k > 1)
        if dup:
            problems.append("%s repeated: %s" % (what, ", ".join(dup)))
    for t, (first, last) in UNIT_SPAN.items():
        units = [e.unit for e in entries if table_of(e) == t]
        if not units or (units[0], units[-1]) != (first, last):
            problems.append("units of %s run %s to %s, expected %s to %s" % (
                t, units[:1], units[-1:], first, last))
    got = counts(entries)
    for k in sorted(set(EXPECTED) | set(got)):
        want, have = EXPECTED.get(k), got.get(k, 0)
        if want == have:
            continue
        if k in KNOWN_MISMATCH:
            print("known mismatch %s: expected %s, tables give %s"
                  % (k, want, have), file=sys.stderr)
            continue
        problems.append("%s: expected %s, got %s" % (k, want, have))
    assert not problems, "fam_blas:\n  " + "\n  ".join(problems)


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    es = entries(root)
    check(es)
    for k, v in sorted(counts(es).items()):
        print("%s = %d" % (k, v))
