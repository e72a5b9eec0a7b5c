#!/usr/bin/env python3
"""Checks the built library's shape: its needed libraries and exactly the
listed exported names, all global, default visibility and unversioned."""
import bisect
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen"))
import manifest as mf  # noqa: E402

lib, names_file, manifest = sys.argv[1], sys.argv[2], sys.argv[3]
sanitized = len(sys.argv) > 4 and sys.argv[4] != ""
fail = []

dyn = subprocess.run(["readelf", "-dW", lib], capture_output=True, text=True, check=True).stdout
needed = [l.split("[", 1)[1].split("]", 1)[0] for l in dyn.splitlines() if "(NEEDED)" in l]
soname = [l.split("[", 1)[1].split("]", 1)[0] for l in dyn.splitlines() if "(SONAME)" in l]
if soname != ["libaxo_rt.so.2"]:
    fail.append(f"SONAME {soname}")
if not sanitized and needed != ["libdl.so.2"]:
    fail.append(f"NEEDED {needed}")
if "VERDEF" in dyn:
    fail.append("the library defines symbol versions")
# Never unloaded: its fork handlers stay valid after a dlclose.
if not any("(FLAGS_1)" in l and "NODELETE" in l for l in dyn.splitlines()):
    fail.append("the library can be unloaded (no NODELETE flag)")

syms = subprocess.run(["readelf", "--dyn-syms", "-W", lib], capture_output=True, text=True, check=True).stdout
defined = {}  # name -> (type, bind, visibility)
addr = {}  # name -> value
size = {}  # name -> size
for l in syms.splitlines():
    f = l.split()
    if len(f) < 8 or not f[0][:-1].isdigit() or f[6] == "UND" or f[3] == "SECTION" or f[7] == "":
        continue
    defined[f[7]] = (f[3], f[4], f[5])
    addr[f[7]] = int(f[1], 16)
    size[f[7]] = int(f[2], 0)
# Sanitizer runtimes add their own interceptor-free symbols only to the executable.
want = set(open(names_file).read().split())
got = set(n.split("@")[0] for n in defined)
if any("@" in n for n in defined):
    fail.append("versioned definitions: " + ", ".join(n for n in defined if "@" in n)[:200])
# A program's own cblas_xerbla is exported only for a library's reference
# to the name: the library's is weak and undefined.
if not any(l.split()[4:6] == ["WEAK", "DEFAULT"] and l.split()[-2:] == ["UND", "cblas_xerbla"]
           for l in syms.splitlines() if len(l.split()) == 8):
    fail.append("no weak undefined reference to cblas_xerbla")
missing, extra = sorted(want - got), sorted(got - want)
if missing:
    fail.append(f"{len(missing)} listed names not exported: {missing[:10]}")
if extra:
    fail.append(f"{len(extra)} names exported but not listed: {extra[:10]}")
bad = [n for n, (t, b, v) in defined.items() if b != "GLOBAL" or v != "DEFAULT"]
if bad:
    fail.append(f"not global/default: {bad[:10]}")
rows = mf.load(manifest)
# Failures of an entry point name its table row first.
where = {n: r["where"] for r in rows for n in r["names"]}


def at(name):
    return f"{where.get(name, '?')}: {name}"


data = {n: int(r["sig"].split(":")[1]) for r in rows if r["kind"] == "data" for n in r["names"]}
nonfunc = sorted(n for n, (t, _, _) in defined.items() if (t == "OBJECT") != (n in data))
if nonfunc:
    fail.append(f"wrong symbol type: {nonfunc[:10]}")
badsize = sorted(n for n in data if n in size and size[n] != data[n])
if badsize:
    fail.append(f"data objects of the wrong size: {[(n, size[n], data[n]) for n in badsize][:10]}")

# The resolved path of a tail stub without fix-ups is one load of its slot,
# one test, one branch and one jump.
plain_tail = [r["names"][0] for r in rows if r["plain"] == "1"]
dis = subprocess.run(
    ["objdump", "-d", "--no-show-raw-insn", lib], capture_output=True, text=True, check=True
).stdout
insns = {}
for l in dis.splitlines():
    f = l.strip().split(":", 1)
    if len(f) == 2 and f[1].startswith("\t"):
        try:
            insns[int(f[0], 16)] = " ".join(f[1].split())
        except ValueError:
            pass
order = sorted(insns)
index = {a: i for i, a in enumerate(order)}
for name in plain_tail:
    a = addr.get(name)
    if a is None or a not in index:
        fail.append(f"{at(name)}: not found in the disassembly")
        continue
    first = [insns[order[index[a] + k]] for k in range(4)]
    ok = (
        first[0].startswith("mov 0x")
        and first[0].split(" #")[0].endswith("(%rip),%r11")
        and first[1] == "test %r11,%r11"
        and first[2].startswith("je ")
        and first[3] == "jmp *%r11"
    )
    if not ok:
        fail.append(f"{at(name)}: resolved path is {first}")

# C++ entries (adapters, brackets and width switches) hand the call on as
# the manifest says: a tail call is an indirect jump through the slot (an
# adapter by name: a jump through the PLT) and no call, a call-and-return an
# indirect call (by name: a PLT call).  The first call and every other slow
# path are out of line, so the resolved path calls neither axo_first_call
# nor axo_determine_interface_layer: the code is read in place.
# (Sanitizers instrument function exits, so their C++ builds no tail calls.)
cxx = [r for r in rows if r["kind"] in ("adapter", "bracket", "switch") and not sanitized]
saving = []
for r in cxx:
    name = r["names"][0]
    a = addr.get(name)
    if a is None or a not in index:
        fail.append(f"{at(name)}: not found in the disassembly")
        continue
    body = [insns[x] for x in order[index[a] :] if x < a + size[name]]
    # through the slot: an indirect jump or call; by name: one through the PLT
    target = ("jmp *%", "call *%") if not r["via"] else ("jmp ", "call ")
    mark = "" if not r["via"] else "<" + r["via"] + "@plt>"
    jumps = any(i.startswith(target[0]) and mark in i for i in body)
    calls = any(i.startswith(target[1]) and mark in i for i in body)
    if (r["fwd"] == "tail") != (jumps and not calls):
        fail.append(
            f"{at(name)}: forwards by {'jump' if jumps else ''}{'call' if calls else ''}, manifest says {r['fwd']}"
        )
    for slow in ("axo_determine_interface_layer", "axo_first_call"):
        if any(slow in i for i in body):
            fail.append(f"{at(name)}: reaches {slow} on its resolved path")
    if r["fwd"] == "tail":
        others = [i for i in body if i.startswith("call")]
        if others:
            fail.append(f"{at(name)}: a call on the way to its jump: {others[0]}")
        if any(i.startswith("push") for i in body):
            saving.append(name)

# Every entry point carries unwind information: an FDE covers its address.
frames = subprocess.run(["readelf", "--debug-dump=frames", lib], capture_output=True, text=True).stdout
fdes = sorted(
    tuple(int(x, 16) for x in m.split(".."))
    for m in (l.split("pc=")[1] for l in frames.splitlines() if " FDE " in l and "pc=" in l)
)
starts = [a for a, _ in fdes]
for r in rows:
    if r["kind"] == "data":
        continue
    a = addr.get(r["names"][0])
    k = bisect.bisect_right(starts, a) - 1 if a is not None else -1
    if k < 0 or not fdes[k][0] <= a < fdes[k][1]:
        fail.append(f"{at(r['names'][0])}: no unwind information")

if fail:
    print("\n".join(fail[:40]))
    sys.exit(1)
print(
    f"{len(got)} names exported, needed {needed}; {len(plain_tail)} tail stubs resolve in four instructions; "
    f"{len(cxx)} C++ entries forward as listed ({len(saving)} tail forms save registers to copy stack words)"
)
