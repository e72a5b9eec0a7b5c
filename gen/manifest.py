"""The manifest: one row per entry point, keyed by its header.

Written by the generator as manifest.tsv (for the Python readers) and as
manifest.def, an X-macro table for the C++ readers (manifest_fields.h lists
its fields, in order, for their row struct):

    AXO_ENTRY(family, table, names, lookup, resolver, policy, kind, sig, slot, width, plain, store, fwd, via,
              where)

every field a string literal; names comma-separated, the first the primary;
kind the template the entry is built from (tail, call, adapter, bracket,
switch, hand, data: the row's kind, auto taking its stub's forwarding); fwd
its forwarding, how it hands the call on (tail or call); plain "1" for a tail stub whose resolved
path is nothing but its jump; via the exported entry an adapter hands on to
by name ("" when it calls through its slot); where the table line of the
row that made it ("dir/table.tsv:line"), for a reader to name a failing
entry's row.
"""

import csv

COLUMNS = (
    "family",
    "table",
    "where",
    "routine",
    "prec",
    "form",
    "width",
    "names",
    "lookup",
    "resolver",
    "policy",
    "kind",
    "fwd",
    "sig",
    "slot",
    "store",
    "plain",
    "via",
)
DEF_FIELDS = (
    "family",
    "table",
    "names",
    "lookup",
    "resolver",
    "policy",
    "kind",
    "sig",
    "slot",
    "width",
    "plain",
    "store",
    "fwd",
    "via",
    "where",
)


def row(e):
    import symbols

    return {
        "family": e.family,
        "table": e.table,
        "where": e.where,
        "routine": e.routine,
        "prec": e.prec,
        "form": e.form,
        "width": e.width,
        "names": ",".join(e.names),
        "lookup": e.lookup,
        "resolver": e.resolver,
        "policy": e.policy,
        "kind": e.plan.fwd if e.kind in ("auto", "tail", "call") else e.kind,
        "fwd": e.plan.fwd if e.plan is not None else "",
        "sig": e.sig.text(),
        "slot": ""
        if e.kind == "data"
        else (
            symbols.switch_slots(e.primary)["lp64"]
            if e.kind == "switch"
            else symbols.slot(e.slot or e.primary)
        ),
        "store": e.store or "",
        "via": e.extra.get("via", ""),
        "plain": "1" if e.kind in ("auto", "tail") and e.plan.plain and not e.store else "0",
    }


def tsv(rows):
    lines = ["\t".join(COLUMNS)]
    lines += ["\t".join(r[c] for c in COLUMNS) for r in rows]
    return "\n".join(lines) + "\n"


def x_macro(rows):
    out = ["// Entry points of the library (generated): one AXO_ENTRY per entry point."]
    for r in rows:
        out.append("AXO_ENTRY(%s)" % ", ".join('"%s"' % r[c] for c in DEF_FIELDS))
    return "\n".join(out) + "\n"


def fields_header():
    """The fields of manifest.def's rows, in order, for the C++ readers'
    row struct."""
    return (
        "// Fields of an AXO_ENTRY row of manifest.def, in order (generated).\n"
        "#define AXO_MANIFEST_FIELDS(F) " + " ".join("F(%s)" % c for c in DEF_FIELDS) + "\n"
    )


def load(path):
    """Rows of a manifest.tsv as dicts, names split into a list."""
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
    for r in rows:
        r["names"] = r["names"].split(",")
    return rows
