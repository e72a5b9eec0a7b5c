"""The row grammar of every family table, and the entry points rows become.

A table is a tab-separated file with one header line; '#' lines are
comments, and the first line is one that says what the table holds.  A table may leave out any column, and an empty cell takes the
family's default, stated beside its tables in <family>.defaults: one
"column<TAB>value" line per column that has one.  Columns:

  routine   routine name; {p} stands for the precision letter, {P} for it in
            upper case
  prec      precision letters the row repeats for ('sdcz'); empty: none
  forms     space-separated form tokens of the family (which entry points a
            routine has: host, ILP64 twin, offload widths, ...)
  sig       RESULT: ARG ARG ...   (ARG*N repeats an argument N times)
  policy    silent (unresolved: return 0 or 0.0 at once) | exit (call the exit
            path, then return 0, 0.0 or nothing) | exit-last (the same, but
            for result kind none the exit path is the stub's last act)
  resolver  general | sycl | cdft | cdft_core
  slot      own | =NAME (the slot of the entry whose first name is NAME)
  lookup    own (the family's rule) | a name ({p} and {P} allowed)
  kind      auto | tail | call (assembly stubs) | adapter (reads its &
            arguments and calls on by value) | bracket (an adapter or plain
            entry whose call is set in a mode: the family names the setter) |
            switch (chooses by the interface layer in force one of two slots
            and the width of its n arguments) |
            hand (written in the family directory) | data (an exported object
            defined there; sig "data: SIZE")
  names     explicit alias set, comma-separated (families without a rule)
  note      free text

Result kinds: none, int, real; u32 and s32 (an int result narrowed to its
low 32 bits, zero- or sign-extended, by call-and-return stubs).

Argument classes, in the caller's order:
  p       8-byte integer-class word passed whole (address, 64-bit value)
  i32     32-bit integer, handed on as it stands
  i64     64-bit integer
  n       interface-width integer: i32 in LP64 forms, i64 in ILP64 forms, a
          64-bit word handed on whole in forms of no width
  u32     32-bit value handed on with the upper half of its register cleared
  s32     32-bit value handed on sign-extended to 64 bits
  s8 u8 s16 u16
          narrow by value, rewritten on every call into the low 32 bits of
          its register or stack word (a stack word keeps its upper half)
  i8      signed 8-bit value handed on as it stands (its register or stack
          word untouched); its by-reference form is &s8
  f d     float, double (one vector register)
  c       float complex (one vector register); z double complex (two)
  T R     the precision's scalar (s f, d d, c c, z z) and its real (f or d)
  desc    12-byte descriptor by value (two integer words, never split)
  hres    hidden result address (first); hres.c and hres.z: of a float or
          double complex result
  off     offload argument (last)
  len     the caller's hidden length: left in place by a tail stub, copied
          as 32 bits into a whole zero-extended word by a call stub
  =V      appended 32-bit constant V (a whole 8-byte word on the stack)
  ...     the rest as the caller left it (count open; tail stubs only)
  mode    a bracket's mode, by value (its low 32 bits); &mode: 4 bytes read
          through the address; never handed to the routine
  &X      by reference: the caller passes an address, the routine gets the
          value of class X read from it (X: i32 u32 i64 n s8 f d c z desc);
          &n reads the interface width in force (4 bytes sign-extended under
          LP64, 8 under ILP64); &X? reads a null address as zero (and X? by
          value is the same X, marked optional for its by-reference form)
"""

import os
import re
from dataclasses import dataclass, field
from typing import List, Optional

from symbols import RESOLVERS as RESOLVER_TABLE

COLUMNS = ("routine", "prec", "forms", "sig", "policy", "resolver", "slot", "lookup", "kind", "names", "note")
RESOLVERS = tuple(RESOLVER_TABLE)
POLICIES = ("exit", "exit-last", "silent")
RESULTS = ("none", "int", "real", "u32", "s32")
KINDS = ("auto", "tail", "call", "adapter", "bracket", "switch", "hand", "data")
CXX_KINDS = ("adapter", "bracket", "switch")

INT_CLASSES = {
    "p",
    "i32",
    "i64",
    "u32",
    "s32",
    "i8",
    "s8",
    "u8",
    "s16",
    "u16",
    "hres",
    "hres.c",
    "hres.z",
    "off",
    "len",
}
SSE_CLASSES = {"f": 1, "d": 1, "c": 1, "z": 2}
REF_CLASSES = {"i32", "u32", "i64", "n", "s8", "f", "d", "c", "z", "desc", "mode"}
SCALAR = {"s": ("f", "f"), "d": ("d", "d"), "c": ("c", "f"), "z": ("z", "d")}
WIDTH_INT = {"lp64": "i32", "ilp64": "i64"}


class TableError(ValueError):
    pass


# Every file the generator has read, in order: what its outputs depend on.
INPUTS = []


def open_input(path):
    """A source file opened for reading, and noted as an input."""
    path = os.path.abspath(path)
    if path not in INPUTS:
        INPUTS.append(path)
    return open(path, encoding="utf-8")


def need(cond, where, msg):
    if not cond:
        raise TableError("%s: %s" % (where, msg))


@dataclass
class Sig:
    result: str
    args: List[str]
    open: bool = False

    def text(self):
        if self.result == "data":
            return "data: " + self.args[0]
        return "%s:%s" % (self.result, "".join(" " + a for a in self.args) + (" ..." if self.open else ""))


_PARSED = {}


def parse_sig(text, where="sig"):
    if text not in _PARSED:
        sig = _parse_sig(text, where)
        _PARSED[text] = (sig.result, tuple(sig.args), sig.open)
    res, args, is_open = _PARSED[text]
    return Sig(res, list(args), is_open)


def _parse_sig(text, where):
    res, sep, rest = text.partition(":")
    res = res.strip()
    if res == "data":
        need(rest.strip().isdigit(), where, "data object size %r" % text)
        return Sig("data", [rest.strip()])
    need(sep and res in RESULTS, where, "signature %r: no result kind of %s" % (text, ", ".join(RESULTS)))
    args, is_open = [], False
    for tok in rest.split():
        need(not is_open, where, "'...' must come last")
        if tok == "...":
            is_open = True
            continue
        cls, star, times = tok.partition("*")
        need(not star or times.isdigit(), where, "repeat %r: a count must follow '*'" % tok)
        need(valid_class(cls), where, "unknown argument class %r" % cls)
        args += [cls] * (int(times) if star else 1)
    return Sig(res, args, is_open)


def valid_class(cls):
    if cls.startswith("&"):
        return cls[1:].rstrip("?") in REF_CLASSES | {"T", "R"}
    if cls.startswith("="):
        return re.fullmatch(r"=-?\d+", cls) is not None
    cls = cls[:-1] if cls.endswith("?") and cls[:-1] in ("n", "i32", "i64", "p") else cls
    return cls in INT_CLASSES or cls in SSE_CLASSES or cls in ("n", "T", "R", "desc", "mode")


_SPECIALISED = {}


def specialise(sig, prec, width):
    """The signature of one entry point: precision and width filled in."""
    key = (tuple(sig.args), prec, width)
    if key not in _SPECIALISED:
        _SPECIALISED[key] = tuple(_specialise(sig, prec, width).args)
    return Sig(sig.result, list(_SPECIALISED[key]), sig.open)


def _specialise(sig, prec, width):

    def one(cls):
        ref = cls.startswith("&")
        base = cls[1:] if ref else cls
        if base in ("T", "R"):
            assert prec in SCALAR, "precision class without a precision"
            base = SCALAR[prec][base == "R"]
        if base.rstrip("?") == "n" and width != "both":
            # without a width: a 64-bit word by value, the width in force by reference
            if width:
                base = WIDTH_INT[width] + base[1:]
            elif not ref:
                base = "i64"
        if not ref and width != "both":
            base = base.rstrip("?")
        return ("&" if ref else "") + base

    return Sig(sig.result, [one(a) for a in sig.args], sig.open)


@dataclass
class Entry:
    family: str
    table: str
    routine: str
    names: List[str]
    lookup: str
    sig: Sig
    where: str = ""  # "dir/table.tsv:line" of the row that made it
    prec: str = ""
    form: str = ""
    width: str = ""
    resolver: str = "general"
    policy: str = "exit"
    kind: str = "auto"
    slot: Optional[str] = None  # first name of the entry whose slot this shares
    store: Optional[str] = None  # hidden symbol that receives rdi first
    plan: object = None
    extra: dict = field(default_factory=dict)

    @property
    def primary(self):
        return self.names[0]


def read_defaults(path):
    """Default cell values of a family, from its <family>.defaults file."""
    out = {}
    with open_input(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = location(path, lineno)
            col, sep, value = line.partition("\t")
            need(sep and col in COLUMNS and col != "routine", where, "default %r" % line)
            need(col not in out, where, "column %s given twice" % col)
            out[col] = value.strip()
    return out


class FamilyDefaults:
    """The defaults of a family, read from the directory of the table whose
    row is being filled."""

    def __init__(self, family):
        self.family = family
        self.read = {}

    def at(self, directory):
        if directory not in self.read:
            self.read[directory] = read_defaults(os.path.join(directory, self.family + ".defaults"))
        return self.read[directory]


def location(path, lineno):
    """'dir/file:line': a table's line, by its family directory and file."""
    return "%s:%d" % (
        os.path.join(os.path.basename(os.path.dirname(os.path.abspath(path))), os.path.basename(path)),
        lineno,
    )


def read_table(path):
    """Rows of a table as dicts keyed by the header; its location in 'where'."""
    rows, header = [], None
    with open_input(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            where = location(path, lineno)
            if lineno == 1:
                need(
                    line.startswith("# ") and line[2:].strip(),
                    where,
                    "the first line is a comment saying what the table holds",
                )
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if header is None:
                header = cells
                bad = [c for c in header if c not in COLUMNS]
                need(not bad, where, "header: unknown column %s" % ", ".join(map(repr, bad)))
                need("routine" in header, where, "header: no routine column")
                continue
            need(len(cells) <= len(header), where, "%d cells, header has %d" % (len(cells), len(header)))
            row = dict(zip(header, cells))
            for col, cell in row.items():
                check_cell(col, cell.strip(), where)
            row["cells"] = (len(cells), len(header))
            row["where"] = where
            row["dir"] = os.path.dirname(path)
            rows.append(row)
    return rows


# Columns whose cells hold words separated by blanks; a ':' belongs to a
# signature or a note.
BLANK_COLUMNS = ("sig", "forms", "note")
COLON_COLUMNS = ("sig", "note")


def check_cell(col, cell, where):
    """A cell that holds what only another column holds: cells run together."""
    need(
        col in BLANK_COLUMNS or not any(ch.isspace() for ch in cell),
        where,
        "%s cell %r holds a blank: cells are separated by a tab" % (col, cell),
    )
    need(
        col in COLON_COLUMNS or ":" not in cell,
        where,
        "%s cell %r holds a ':': is the tab before the signature missing?" % (col, cell),
    )


def known_form(row, form, forms):
    """A form token of a row, one of the family's forms."""
    need(form in forms, row["where"], "unknown form %r (the family's forms: %s)" % (form, " ".join(forms)))
    return form


def fill(row, defaults):
    """Row with every column present: empty cells take the defaults (a dict,
    or the FamilyDefaults read beside the row's table)."""
    if isinstance(defaults, FamilyDefaults):
        defaults = defaults.at(row["dir"])
    out = {"where": row.get("where", "")}
    for c in COLUMNS:
        v = row.get(c, "").strip()
        out[c] = v if v else defaults.get(c, "")
    need(out["policy"] in POLICIES, out["where"], "unknown policy %r" % out["policy"])
    need(out["resolver"] in RESOLVERS, out["where"], "unknown resolver %r" % out["resolver"])
    need((out["kind"] or "auto") in KINDS, out["where"], "unknown kind %r" % out["kind"])
    cells, header = row.get("cells", (0, 0))
    short = " (the row has %d of the header's %d cells)" % (cells, header) if cells < header else ""
    need(out["sig"], out["where"], "no signature" + short)
    return out


def with_prec(text, prec):
    """Routine or name text with its precision placeholders filled in."""
    return text.replace("{p}", prec.lower()).replace("{P}", prec.upper())


def entry(row, table, family, names, lookup, prec="", form="", width="", nwidth=None, **kw):
    """An entry point of a filled row: its signature specialised (n at nwidth,
    by default the form's width)."""
    sig = parse_sig(row["sig"], row["where"])  # fill() refused a row without one
    need(
        prec in SCALAR or not any(a.lstrip("&").rstrip("?") in ("T", "R") for a in sig.args),
        row["where"],
        "classes T and R need a precision",
    )
    need(
        (sig.result == "data") == (row["kind"] == "data"),
        row["where"],
        "a data object is kind data with a data signature",
    )
    slot = row["slot"]
    shared = None
    if slot not in ("", "own"):
        need(slot.startswith("="), row["where"], "slot %r" % slot)
        shared = with_prec(slot[1:], prec)
    base = dict(
        family=family,
        table=table,
        routine=with_prec(row["routine"], prec),
        names=names,
        lookup=lookup,
        where=row["where"],
        sig=sig if sig.result == "data" else specialise(sig, prec, nwidth or width),
        prec=prec,
        form=form,
        width=width,
        resolver=row["resolver"],
        policy=row["policy"],
        kind=row["kind"] or "auto",
        slot=shared,
    )
    base.update(kw)
    return Entry(**base)


def by_reference(sig):
    """A Fortran form's signature: every argument but an address by reference
    (an i8 read as &s8)."""
    res, _, args = sig.partition(":")
    out = []
    for tok in args.split():
        cls, star, times = tok.partition("*")
        if cls == "i8":
            tok = "s8" + star + times
        out.append(tok if cls == "p" or cls[0] in "&=" else "&" + tok)
    return res + ":" + "".join(" " + t for t in out)
