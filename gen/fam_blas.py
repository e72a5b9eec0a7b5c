"""Fortran BLAS and matrix-copy entry points.

Fortran BLAS forms are silent: F4 and F3 are the LP64 entry with four or
three names, F64 the ILP64 twin; each looks up its own upper-case name.  The
matrix-copy forms exit on failure: F is the Fortran entry, which looks up its
lower-case name, C the C entry.
"""

from grammar import FamilyDefaults, entry, known_form, with_prec

FAMILY = "blas"
DIR = "blas"
TABLES = ("fortran_*", "matcopy")
DEFAULTS = FamilyDefaults(FAMILY)
MATCOPY_FORMS = ("F", "C")
FORMS = ("F4", "F3", "F64") + MATCOPY_FORMS


def expand(row, table, prec):
    r = with_prec(row["routine"], prec)
    low = r.lower()
    out = []
    for form in row["forms"].split():
        known_form(row, form, FORMS)
        if form in MATCOPY_FORMS:
            names, look = ([r, low, low + "_"], low) if form == "F" else ([r], r)
            out.append(entry(row, table, FAMILY, names, look, prec, form, "lp64", policy="exit-last"))
            continue
        names = {
            "F4": [r, low, low + "_", "axo_blas__" + low],
            "F3": [r, low, low + "_"],
            "F64": [r + "_64", low + "_64", low + "_64_"],
        }[form]
        out.append(
            entry(row, table, FAMILY, names, names[0], prec, form, "ilp64" if form == "F64" else "lp64")
        )
    return out
