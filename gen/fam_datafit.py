"""Data fitting entry points: for each operation a C form (its mixed-case
name) and a Fortran form under the lower- and the upper-case name with a
trailing underscore, every one looking up the C name.  They are width
switches: each keeps two slots of its own and, by the interface layer code
its operation's unit fetched on first use, hands its integers on at 32 or 64
bits.  The task deletion forms are plain exiting stubs."""

from grammar import FamilyDefaults, by_reference, entry, known_form, with_prec

FAMILY = "datafit"
DIR = "stats"
TABLES = ("datafit",)
DEFAULTS = FamilyDefaults(FAMILY)


def expand(row, table, prec):
    c = with_prec(row["routine"], prec)
    out = []
    for form in row["forms"].split():
        known_form(row, form, ("C", "F"))
        sig = row["sig"] if form == "C" else by_reference(row["sig"])
        names = [[c]] if form == "C" else [[c.lower() + "_"], [c.upper() + "_"]]
        for n in names:
            e = entry(dict(row, sig=sig), table, FAMILY, n, c, prec, form, "both")
            e.extra["unit"] = c
            out.append(e)
    return out
