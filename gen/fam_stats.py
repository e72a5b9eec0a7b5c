"""Vector statistics entry points (tables stats_*): exiting stubs with an int
result, one exported name each unless said.  A row gives the C name N and
the C form's signature, in which i64 marks an 8-byte value (a stream or task
handle, a 64-bit integer), an n in first or third place the method or the
count, and p an address that every form hands on unchanged.  Forms:

  C    N; the slot cell's slot or its own; looks up the lookup cell or N
  64   N_64, the ILP64 twin (n at 64 bits): its own slot, looks up N_64
  64s  N_64 sharing the C form's slot (or the slot cell's) and its lookup
  F    N_ in upper and in lower case, sharing the C form's slot (or the slot
       cell's: an entry that the cell names owns it), looking up as the C
       form does; by-reference adapters where an argument is read
  Fo   the same two spellings, each with a slot of its own, looking up N
  V    one entry point named n, n_ and N_ (n: N in lower case): its own slot,
       looks up n, hands on every argument as received
  I L  offload: the four spellings of the ILP64 and of the LP64 object, each
       its own slot and lookup, on the offload resolver; the C form takes the
       row's arguments, the three others one 64-bit word each, then the
       offload argument.  I3 is I less its upper-case spelling, IU that one
       alone, named by the names cell when the row has one.

Fortran forms read through the caller's addresses what the C form takes by
value: i64 as &i64, the method and the count as &n (the width in force),
other integers as &u32 (4 bytes, zero-extended), f d R as &f &d &R; p, len,
constants and classes written with & stay as they are."""

from grammar import FamilyDefaults, entry, need, parse_sig, with_prec

FAMILY = "stats"
DIR = "stats"
TABLES = ("stats_*",)
DEFAULTS = FamilyDefaults(FAMILY)
REF = {"i64": "&i64", "i32": "&u32", "u32": "&u32", "n": "&u32", "f": "&f", "d": "&d", "R": "&R"}


def fortran_sig(text, where):
    """The Fortran forms' signature of a C form's signature."""
    sig = parse_sig(text, where)
    out = []
    for k, a in enumerate(sig.args):
        if a in ("p", "len") or a[0] in "&=":
            out.append(a)
        else:
            need(a in REF, where, "no Fortran reading of class %r" % a)
            out.append("&n" if a == "n" and k in (0, 2) else REF[a])
    return sig.result + ":" + "".join(" " + a for a in out)


def offload(row, table, prec, form):
    r = with_prec(row["routine"], prec)
    width = "ilp64" if form[0] == "I" else "lp64"
    low = "axo_vsl_%s_omp_offload%s" % (r.lower(), "" if width == "ilp64" else "_lp64")
    words = "int:" + " p" * len(parse_sig(row["sig"], row["where"]).args) + " off"
    spell = {
        "C": ("axo_vsl_%s_omp_offload_%s" % (r, width), row["sig"] + " off"),
        "l": (low, words),
        "l_": (low + "_", words),
        "U": (low.upper(), words),
    }
    if row["names"]:
        need(form == "IU", row["where"], "a names cell goes with form IU")
        spell["U"] = (with_prec(row["names"], prec), words)
    keys = {"I": "C l l_ U", "L": "C l l_ U", "I3": "C l l_", "IU": "U"}[form].split()
    return [
        entry(
            dict(row, sig=spell[k][1]),
            table,
            FAMILY,
            [spell[k][0]],
            spell[k][0],
            prec,
            form[0],
            width,
            resolver="sycl",
            slot=None,
        )
        for k in keys
    ]


def expand(row, table, prec):
    c = with_prec(row["routine"], prec)
    look = c if row["lookup"] in ("", "own") else with_prec(row["lookup"], prec)
    shared = with_prec(row["slot"][1:], prec) if row["slot"].startswith("=") else c
    out = []
    for form in row["forms"].split():
        if form in ("I", "L", "I3", "IU"):
            out += offload(row, table, prec, form)
        elif form == "C":
            out.append(entry(row, table, FAMILY, [c], look, prec, form, "lp64"))
        elif form in ("64", "64s"):
            own = form == "64"
            out.append(
                entry(
                    row,
                    table,
                    FAMILY,
                    [c + "_64"],
                    c + "_64" if own else look,
                    prec,
                    form,
                    "ilp64",
                    slot=None if own else shared,
                )
            )
        elif form in ("F", "Fo"):
            # the caller's length in a register goes on zero-extended
            sig = fortran_sig(row["sig"], row["where"]).replace(" len", " u32")
            kind = "adapter" if "&" in sig else row["kind"]
            for n in (c.upper() + "_", c.lower() + "_"):
                slot = None if form == "Fo" or shared == n else shared
                out.append(
                    entry(
                        dict(row, sig=sig, kind=kind),
                        table,
                        FAMILY,
                        [n],
                        c if form == "Fo" else look,
                        prec,
                        form,
                        slot=slot,
                    )
                )
        else:
            need(form == "V", row["where"], "form %r" % form)
            low = c.lower()
            out.append(
                entry(row, table, FAMILY, [low, low + "_", c.upper() + "_"], low, prec, form, slot=None)
            )
    return out
