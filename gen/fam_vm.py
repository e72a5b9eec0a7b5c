"""Vector math entry points.  A group row gives the C name (v, precision
letter, operation) and the C form's signature; forms: C the C form (tail
stub), CM the C mode form (vm..., the mode last, bracketed), F the Fortran
form in upper and lower case (..._, every argument by reference), FM the
Fortran mode form.  All forms of a row share the C form's slot and look up
the C name."""

from grammar import FamilyDefaults, by_reference, entry, known_form, with_prec

FAMILY = "vm"
DIR = "vm"
TABLES = ("*",)
DEFAULTS = FamilyDefaults(FAMILY)
SETTER = "VMLSETMODE_"


def expand(row, table, prec):
    c = with_prec(row["routine"], prec)
    m = "vm" + c[1:]
    fsig = by_reference(row["sig"])
    out = []
    for form in row["forms"].split():
        known_form(row, form, ("C", "CM", "F", "FM"))
        if form == "C":
            out.append(entry(row, table, FAMILY, [c], c, prec, form))
            continue
        sig, base = {"CM": (row["sig"] + " mode", m), "F": (fsig, c), "FM": (fsig + " &mode", m)}[form]
        kind = "bracket" if form in ("CM", "FM") else ("adapter" if "&" in sig else "auto")
        names = [[base]] if form == "CM" else [[base.upper() + "_"], [base.lower() + "_"]]
        for n in names:
            e = entry(dict(row, sig=sig, kind=kind), table, FAMILY, n, c, prec, form, slot=c)
            e.extra["setter"] = SETTER
            out.append(e)
    return out
