#!/usr/bin/env python3
"""Forwarders of the reference interface layers, and the core's export list.

    refgen.py --manifest M --out DIR --lib KEY=PATH ...

KEY is one of blas32 lapack32 lapacke32 tmglib32 blas64 lapack64 lapacke64
tmglib64 fftw3 fftw3f fftw3_threads fftw3f_threads; PATH is the installed
library (its exported functions are read with nm -D).  A key left out means
that library is not installed.

For every interface layer the generator writes, into DIR:
  <layer>.S    one thunk per served name, jumping through its slot
  <layer>.c    the slot table: reference symbol and library of each thunk,
               and the width of the layer's plain names
  <layer>.map  version script exporting the served names only
and libaxo_core.so.2.map, the version script of the core: every looked-up
name of the service entries and the FFTW3 allocation pairs (the core serves
them all; no interface layer serves any).

A looked-up name of any other 'general' manifest row is served when the
reference library of the right width has the routine it maps to:
  upper-case Fortran name "DGEMM"  -> dgemm_
  any other name ("cblas_dgemm", "LAPACKE_dgesv") -> itself
  a "_64" twin                     -> the base routine of the 64-bit libraries
The plain names use the layer's width.  The FFTW3 names (family fft) are
served by the FFTW3 libraries under their own names, in every layer: the C
functions take their integers by value as 32-bit ints in both widths.  The
Fortran subroutines (form WF) read 4-byte integers through their
addresses, so only the LP64 layers serve them.  Names no library has are
left out, so the loader reports them as missing.  fftw_malloc, fftw_free and
their fftwf_ twins are the core's: its memory service owns every block the
FFTW3 interface hands out, so any of them is freed by fftw_free or AXO_free.

The ILAENV family (ILAENV, ILAENV2STAGE, IPARAM2STAGE, IPARMQ and their
twins) reads its routine name only as far as the length it is given, and
the callers' stubs give 1: their forwarders are C functions (AXO_REF_NAMED,
refload.h) that hand the routine the length the name itself shows.

A function whose manifest signature starts with a hidden complex result
(hres.c, hres.z) returns its value in registers in the reference library.
The libaxo_vexil_* layers adapt it: their callers pass the result's address
first, so the thunk moves every argument one place down (registers and
stack), calls, and stores the value there.  The libaxo_gf_* layers jump.
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gen"))

from axogen import write  # noqa: E402
import backends  # noqa: E402
import manifest as mf  # noqa: E402

LIBS = (
    "blas32",
    "lapack32",
    "lapacke32",
    "tmglib32",
    "blas64",
    "lapack64",
    "lapacke64",
    "tmglib64",
    "fftw3",
    "fftw3f",
    "fftw3_threads",
    "fftw3f_threads",
)
PER_WIDTH = 4
FFT_LIBS = range(2 * PER_WIDTH, len(LIBS))
_BACKENDS = backends.load(os.path.join(HERE, "..", ".."))
CORE = backends.single(_BACKENDS, "core")
# FFTW3 names the core's memory service serves.
CORE_FFT = ("fftw_malloc", "fftw_free", "fftwf_malloc", "fftwf_free")
# The FFTW3 Fortran subroutines: 4-byte integers through their addresses.
FFTW_FORTRAN_FORM = "WF"
# layer file -> (width of its plain names, result through a hidden first
# argument), from the interface code's ILP64 and GNU bits
LAYERS = {
    f: (64 if code & 1 else 32, not code & 2)
    for code, f in enumerate(backends.by_code(_BACKENDS, "interface"))
}
# Routines given their name's own length (refload.h).
NAMED = ("ILAENV", "ILAENV2STAGE", "IPARAM2STAGE", "IPARMQ")
REGS = ("rdi", "rsi", "rdx", "rcx", "r8", "r9")
FORTRAN = re.compile(r"[A-Z][A-Z0-9_]*")


def exported_functions(path):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", "-P", path], check=True, capture_output=True, text=True
    ).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[1] in ("T", "W", "i"):
            names.add(parts[0].split("@", 1)[0])
    return names


def read_lookups(manifest):
    """(lookups, core lookups): (lookup, argument classes, family, form)
    of every 'general' row the interface layers may serve, and the looked-up
    names the core serves, each in manifest order."""
    rows, core, seen = [], [], set()
    for r in mf.load(manifest):
        if r["resolver"] != "general" or r["kind"] == "data" or r["lookup"] in seen:
            continue
        seen.add(r["lookup"])
        if r["family"] == "service" or (r["family"] == "fft" and r["lookup"] in CORE_FFT):
            core.append(r["lookup"])
        else:
            rows.append((r["lookup"], r["sig"].partition(":")[2].split(), r["family"], r["form"]))
    return rows, core


def reference_routine(lookup, lookups):
    """(base name, explicit 64-bit twin, reference symbol)."""
    base, twin = lookup, False
    if lookup.endswith("_64") and lookup[:-3] in lookups:
        base, twin = lookup[:-3], True
    sym = base.lower() + "_" if FORTRAN.fullmatch(base) else base
    return base, twin, sym


def plan(rows, symbols, width, adapt):
    """Served names of one layer: (lookup, library index, symbol, kind, args)."""
    lookups = {r[0] for r in rows}
    served = []
    for lookup, classes, family, form in rows:
        if family == "fft":
            if width == 64 and form == FFTW_FORTRAN_FORM:
                continue
            candidates, sym = FFT_LIBS, lookup
        else:
            base, twin, sym = reference_routine(lookup, lookups)
            first = PER_WIDTH if twin or width == 64 else 0
            candidates = range(first, first + PER_WIDTH)
        lib = next((i for i in candidates if sym in symbols[i]), None)
        if lib is None:
            continue
        kind = "jump"
        args = len(classes)
        if family != "fft" and base in NAMED:
            kind = "named"
            if classes[1:3] != ["p", "p"] or len(classes) != 9:
                raise SystemExit(f"{lookup}: a name and its options, then seven words: {' '.join(classes)}")
        if adapt and classes[:1] in (["hres.c"], ["hres.z"]):
            kind = "complex16" if classes[0] == "hres.z" else "complex8"
            if "..." in classes or any(c not in ("hres.c", "hres.z", "p") for c in classes[1:]):
                raise SystemExit(f"{lookup}: the adapter moves address words only: {' '.join(classes)}")
        served.append((lookup, lib, sym, kind, args))
    return served


def thunk(i, name, kind, args):
    slot = f"axo_ref_slots+{8 * i}(%rip)"
    out = [
        "\t.p2align 4",
        f"\t.globl\t{name}",
        f"\t.type\t{name}, @function",
        f"{name}:",
        f"\tmovq\t{slot}, %r11",
        "\ttestq\t%r11, %r11",
        "\tje\t1f",
        "0:",
    ]
    if kind == "jump":
        out.append("\tjmp\t*%r11")
    else:
        out += adapter(kind, args - 1)
    out += [
        "1:",
        f"\tleaq\t{slot}, %r11",
        "\tcall\taxo_ref_first",
        "\tjmp\t0b",
        f"\t.size\t{name}, . - {name}",
        "",
    ]
    return out


def adapter(kind, visible):
    """The reference function returns its value in xmm0 (and xmm1); this
    system's callers pass the result's address first and expect it back in
    rax.  The visible words move one place down: registers, then the word
    that crosses from the stack into r9, then the stack words, copied into a
    frame of their own."""
    stack = max(0, visible - len(REGS))
    frame = (8 * stack + 15) // 16 * 16
    out = ["\tpushq\t%rbx", "\tmovq\t%rdi, %rbx"]
    for k in range(1, min(visible + 1, len(REGS))):
        out.append(f"\tmovq\t%{REGS[k]}, %{REGS[k - 1]}")
    # After the push the caller's first stack word is at 16(%rsp).
    if visible >= len(REGS):
        out.append("\tmovq\t16(%rsp), %r9")
    if frame:
        out.append(f"\tsubq\t${frame}, %rsp")
        for j in range(stack):
            out += [f"\tmovq\t{frame + 24 + 8 * j}(%rsp), %r10", f"\tmovq\t%r10, {8 * j}(%rsp)"]
    out.append("\tcall\t*%r11")
    if frame:
        out.append(f"\taddq\t${frame}, %rsp")
    if kind == "complex8":
        out.append("\tmovq\t%xmm0, (%rbx)")
    else:
        out += ["\tmovsd\t%xmm0, (%rbx)", "\tmovsd\t%xmm1, 8(%rbx)"]
    out += ["\tmovq\t%rbx, %rax", "\tpopq\t%rbx", "\tret"]
    return out


def emit(out, layer, served, width):
    stem = os.path.join(out, layer)
    asm = [f"# Forwarders of {layer} (generated).", "\t.text", ""]
    for i, (name, _, _, kind, args) in enumerate(served):
        if kind != "named":
            asm += thunk(i, name, kind, args)
    asm += ['\t.section\t.note.GNU-stack, "", @progbits', ""]
    write(stem + ".S", "\n".join(asm))

    n = max(len(served), 1)
    c = [
        f"/* Slot table of {layer} (generated). */",
        '#include "refload.h"',
        "",
        f"void *axo_ref_slots[{n}];",
        f"const unsigned axo_ref_count = {len(served)};",
        f"const int axo_ref_wide = {int(width == 64)};",
        f"const struct axo_ref_entry axo_ref_table[{n}] = {{",
    ]
    c += [f'    {{"{name}", "{sym}", {lib}}},' for name, lib, sym, _, _ in served]
    if not served:
        c.append('    {"", "", 0},')
    c += ["};", ""]
    c += [f"AXO_REF_NAMED({name}, {i})" for i, (name, _, _, kind, _) in enumerate(served) if kind == "named"]
    write(stem + ".c", "\n".join(c + [""]))

    exports = "".join(f"    {name};\n" for name, _, _, _, _ in served)
    write(stem + ".map", "{\n  global:\n" + exports + "  local: *;\n};\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--lib", action="append", default=[], metavar="KEY=PATH")
    a = ap.parse_args()

    symbols = [set() for _ in LIBS]
    for item in a.lib:
        key, path = item.split("=", 1)
        if key not in LIBS:
            raise SystemExit(f"unknown library key {key}")
        symbols[LIBS.index(key)] = exported_functions(path)

    rows, core = read_lookups(a.manifest)
    os.makedirs(a.out, exist_ok=True)
    for layer, (width, adapt) in LAYERS.items():
        emit(a.out, layer, plan(rows, symbols, width, adapt), width)
    exports = "".join(f"    {name};\n" for name in core)
    write(os.path.join(a.out, CORE + ".map"), "{\n  global:\n" + exports + "  local: *;\n};\n")


if __name__ == "__main__":
    main()
