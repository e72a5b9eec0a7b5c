#!/usr/bin/env python3
"""Checks the built library's shape: its needed libraries and exactly the
listed exported names, all global, default visibility and unversioned."""
import subprocess
import sys

lib, names_file = sys.argv[1], sys.argv[2]
sanitized = len(sys.argv) > 3 and sys.argv[3] != ""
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

syms = subprocess.run(["readelf", "--dyn-syms", "-W", lib], capture_output=True, text=True, check=True).stdout
defined = {}
for l in syms.splitlines():
    f = l.split()
    if len(f) < 8 or not f[0][:-1].isdigit() or f[6] == "UND" or f[3] == "SECTION" or f[7] == "":
        continue
    defined[f[7]] = (f[3], f[4], f[5])
# Sanitizer runtimes add their own interceptor-free symbols only to the executable.
want = set(open(names_file).read().split())
got = set(n.split("@")[0] for n in defined)
if any("@" in n for n in defined):
    fail.append("versioned definitions: " + ", ".join(n for n in defined if "@" in n)[:200])
missing, extra = sorted(want - got), sorted(got - want)
if missing:
    fail.append(f"{len(missing)} listed names not exported: {missing[:10]}")
if extra:
    fail.append(f"{len(extra)} names exported but not listed: {extra[:10]}")
bad = [n for n, (t, b, v) in defined.items() if b != "GLOBAL" or v != "DEFAULT"]
if bad:
    fail.append(f"not global/default: {bad[:10]}")
data = {"i_malloc", "i_calloc", "i_realloc", "i_free"}
nonfunc = sorted(n for n, (t, _, _) in defined.items() if (t == "OBJECT") != (n in data))
if nonfunc:
    fail.append(f"wrong symbol type: {nonfunc[:10]}")

if fail:
    print("\n".join(fail))
    sys.exit(1)
print(f"{len(got)} names exported, needed {needed}")
