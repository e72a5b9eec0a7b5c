"""Solver, PDE and legacy sparse BLAS entry points: exiting call-and-return
stubs on the general resolver.  Every entry point has a slot and a looked-up
name of its own and hands on its visible words and then the caller's hidden
lengths.  A form token is an alias-set pattern of routine X (x: lower case):

  N3   X, x, x_                             looks up X
  L4   X, x, x_, axo_lapack__x_             looks up X
  L64  X_64, x_64, axo_lapack__x_64_        looks up X_64  (no x_64_)
  N6   X, X_, X__, x, x_, x__               looks up x

A lookup cell other than 'own' names the looked-up string instead; it
needs a row of one form, since no two entry points share a looked-up name.
"""

from grammar import FamilyDefaults, entry, need, with_prec

FAMILY = "solver"
DIR = "sparse"
TABLES = ("solver_*",)
DEFAULTS = FamilyDefaults(FAMILY)

WIDTH = {"L4": "lp64", "L64": "ilp64"}


def alias_set(form, up):
    """Names and looked-up name of pattern FORM for upper-case routine UP."""
    low = up.lower()
    sets = {
        "N3": ([up, low, low + "_"], up),
        "L4": ([up, low, low + "_", "axo_lapack__" + low + "_"], up),
        "L64": ([up + "_64", low + "_64", "axo_lapack__" + low + "_64_"], up + "_64"),
        "N6": ([up, up + "_", up + "__", low, low + "_", low + "__"], low),
    }
    return sets.get(form)


def expand(row, table, prec):
    where = row["where"]
    up = with_prec(row["routine"], prec)
    need(up == up.upper(), where, "routine %r is not upper case" % up)
    forms = row["forms"].split()
    own = row["lookup"] in ("", "own")
    need(own or len(forms) == 1, where, "a lookup cell needs a row of one form")
    out = []
    for form in forms:
        made = alias_set(form, up)
        need(made is not None, where, "form %r" % form)
        names, look = made
        if not own:
            look = with_prec(row["lookup"], prec)
        out.append(entry(row, table, FAMILY, names, look, prec, form, WIDTH.get(form, "")))
    return out
