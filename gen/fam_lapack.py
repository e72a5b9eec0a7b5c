"""Fortran LAPACK entry points: silent stubs on the general resolver.  Form F
is the entry point, F64 its ILP64 twin; four names each, and each looks up
its upper-case name."""

from grammar import FamilyDefaults, entry, known_form, with_prec

FAMILY = "lapack"
DIR = "lapack"
TABLES = ("utility", "[cdsz]*")
DEFAULTS = FamilyDefaults(FAMILY)


def expand(row, table, prec):
    r = with_prec(row["routine"], prec)
    out = []
    for form in row["forms"].split():
        known_form(row, form, ("F", "F64"))
        u = r + ("_64" if form == "F64" else "")
        low = u.lower()
        out.append(
            entry(
                row,
                table,
                FAMILY,
                [u, low, low + "_", "axo_lapack__" + low + "_"],
                u,
                prec,
                form,
                "ilp64" if form == "F64" else "lp64",
            )
        )
    return out
