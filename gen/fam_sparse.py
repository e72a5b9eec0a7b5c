"""Sparse inspector-executor, graph and sparse offload entry points (tables
sparse_*.tsv).  A row's routine is the C entry's exported name ({p}: the
precision letter, the case of the name kept) and its sig the C entry's
by-value signature.  Forms:

  C    the C entry: a silent tail stub on the general resolver with a slot
       of its own, looking up its own name; a signed byte it hands on as it
       stands (i8) or widens itself (s8), as its row says
  F    its by-reference adapter: the C name in upper case, one address per
       argument; every argument but p is read through its address (&X:
       i32 and i64 at their width, s8 and i8 a byte sign-extended, T the scalar,
       desc the 12-byte descriptor) and handed on by value.  It calls the C
       entry by its exported name (extra "via"), so an application's own
       definition of that name receives the call; it names the C entry's
       slot and looked-up name
  I L  the offload twins, ILP64 and LP64 (offload.offload_entries): four
       spellings each, every one an exiting stub on the offload resolver
       with its own slot and looked-up name, the offload argument last
"""

from grammar import FamilyDefaults, by_reference, entry, need, with_prec
from offload import offload_entries

FAMILY = "sparse"
DIR = "sparse"
TABLES = ("sparse_*",)
DEFAULTS = FamilyDefaults(FAMILY)
PREFIX = "axo_sparse_"
OFFLOAD = {"policy": "exit", "resolver": "sycl"}


def expand(row, table, prec):
    where = row["where"]
    c = with_prec(row["routine"], prec)
    forms = row["forms"].split()
    out = []
    for form in forms:
        if form == "C":
            out.append(entry(row, table, FAMILY, [c], c, prec, form))
        elif form == "F":
            need(c.startswith(PREFIX), where, "an adapter needs a sparse C name")
            e = entry(
                dict(row, sig=by_reference(row["sig"]), kind="adapter"),
                table,
                FAMILY,
                [c.upper()],
                c,
                prec,
                form,
                slot=c,
            )
            e.extra["via"] = c
            out.append(e)
        else:
            need(form in ("I", "L"), where, "form %r" % form)
    offload = [f for f in forms if f in ("I", "L")]
    if offload:
        need(row["routine"].startswith(PREFIX), where, "an offload twin needs a sparse C name")
        stem = dict(row, routine=row["routine"][len(PREFIX) :], forms=" ".join(offload), **OFFLOAD)
        out += offload_entries(stem, table, FAMILY, PREFIX.rstrip("_"), prec)
    return out
