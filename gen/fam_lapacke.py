"""LAPACKE entry points: exiting tail stubs on the general resolver.  Forms
plain, plain_64, work and work_64; four names each (LAPACKE_X upper case,
LAPACKE_x, lapacke_x, lapacke_x_), looking up the mixed-case LAPACKE_x."""

from grammar import FamilyDefaults, entry, known_form, with_prec

FAMILY = "lapacke"
DIR = "lapacke"
TABLES = ("*",)
DEFAULTS = FamilyDefaults(FAMILY)
SUFFIX = {"plain": "", "plain_64": "_64", "work": "_work", "work_64": "_work_64"}


def expand(row, table, prec):
    r = with_prec(row["routine"], prec)
    out = []
    for form in row["forms"].split():
        n = r + SUFFIX[known_form(row, form, tuple(SUFFIX))]
        names = ["LAPACKE_" + n.upper(), "LAPACKE_" + n, "lapacke_" + n, "lapacke_" + n + "_"]
        out.append(
            entry(
                row,
                table,
                FAMILY,
                names,
                "LAPACKE_" + n,
                prec,
                form,
                "ilp64" if form.endswith("64") else "lp64",
            )
        )
    return out
