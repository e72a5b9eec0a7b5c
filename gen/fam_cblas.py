"""CBLAS binding stubs.  Forms: H the host entry (CBLAS_X, cblas_X, cblas_X_,
looks up cblas_X), 64 its ILP64 twin, OI and OL the offload entry points of
the ILP64 and LP64 widths: a lower- and an upper-case spelling, each its own
entry point looking up its own name on the offload resolver, with the
offload argument last.  Interface-width integers are 64-bit words in every
form but OL.  The complex dots drop _sub in the offload names."""

from grammar import FamilyDefaults, entry, known_form

FAMILY = "cblas"
DIR = "blas"
TABLES = ("cblas_*",)
DEFAULTS = FamilyDefaults(FAMILY)
WIDTH = {"H": "lp64", "64": "ilp64", "OI": "ilp64", "OL": "lp64"}


def expand(row, table, prec):
    r = row["routine"]
    out = []
    for form in row["forms"].split():
        known_form(row, form, tuple(WIDTH))
        if form in ("H", "64"):
            n = r + ("_64" if form == "64" else "")
            out.append(
                entry(row, table, FAMILY, [n.upper(), n, n + "_"], n, prec, form, WIDTH[form], nwidth="ilp64")
            )
            continue
        part = r[len("cblas_") :].removesuffix("_sub")
        lower = "axo_cblas_%s_omp_offload_%s" % (part, WIDTH[form])
        for n in (lower, lower.upper()):
            e = entry(row, table, FAMILY, [n], n, prec, form, WIDTH[form], resolver="sycl")
            e.sig.args.append("off")
            out.append(e)
    return out
