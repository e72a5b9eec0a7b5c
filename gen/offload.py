"""The offload forms shared by the BLAS, LAPACK and sparse offload families."""

from grammar import entry, need, with_prec

OFFLOAD_WIDTH = {"I": "ilp64", "L": "lp64"}


def offload_entries(row, table, family, prefix, prec):
    """Offload forms I and L of a row: four spellings each (lower case, with a
    trailing underscore, upper case, upper case with one), every spelling an
    entry point of its own looking up its own name; the offload argument last."""
    r = with_prec(row["routine"], prec).lower()
    row = dict(row, sig=row["sig"] + " off")
    out = []
    for form in row["forms"].split():
        need(form in OFFLOAD_WIDTH, row["where"], "form %r" % form)
        width = OFFLOAD_WIDTH[form]
        low = "%s_%s_omp_offload_%s" % (prefix, r, width)
        for n in (low, low + "_", low.upper(), low.upper() + "_"):
            out.append(entry(row, table, family, [n], n, prec, form, width))
    return out
