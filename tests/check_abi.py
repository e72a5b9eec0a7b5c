#!/usr/bin/env python3
"""The committed ABI list against what was built.

    check_abi.py LIB MANIFEST CORE_EXPORTS LIST            check
    check_abi.py LIB MANIFEST CORE_EXPORTS LIST --update   rewrite LIST

LIST (abi/axo_rt.abilist) holds one line per entry point, sorted by its
first name: its names, looked-up name, signature, kind (the manifest's:
the template it is built from) and resolver (the core's own functions
kind "core", data objects "data" with their size).
The check fails on any line the tables now give differently, and on any
name the library exports that the list does not hold, or holds but the
library does not export as the list says.  After a deliberate change of
the tables, --update rewrites the list; its diff is the change to review.
"""
import difflib
import subprocess
import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen"))
import manifest as mf  # noqa: E402

HEAD = "# names\tlooked-up name\tsignature\tkind\tresolver\n"


def expected_lines(manifest, core_exports):
    lines = []
    for r in mf.load(manifest):
        if r["kind"] == "data":
            lines.append("\t".join([",".join(r["names"]), "-", r["sig"], "data", "-"]))
        else:
            lines.append("\t".join([",".join(r["names"]), r["lookup"], r["sig"], r["kind"], r["resolver"]]))
    with open(core_exports) as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                lines.append("\t".join([name, "-", "-", "core", "-"]))
    return sorted(l + "\n" for l in lines)


def exported(lib):
    """name -> (type, size) of every defined dynamic symbol."""
    out = subprocess.run(
        ["readelf", "--dyn-syms", "-W", lib], capture_output=True, text=True, check=True
    ).stdout
    syms = {}
    for l in out.splitlines():
        f = l.split()
        if len(f) < 8 or not f[0][:-1].isdigit() or f[6] == "UND" or f[3] == "SECTION":
            continue
        syms[f[7]] = (f[3], int(f[2], 0))
    return syms


def main():
    lib, manifest, core_exports, listing = sys.argv[1:5]
    want = expected_lines(manifest, core_exports)
    if "--update" in sys.argv[5:]:
        with open(listing, "w") as f:
            f.write(HEAD)
            f.writelines(want)
        print("wrote %s: %d entry points" % (listing, len(want)))
        return 0
    with open(listing) as f:
        have = [l for l in f if not l.startswith("#")]
    fail = []
    if have != want:
        diff = list(difflib.unified_diff(have, want, listing, "the tables", n=0))
        fail.append(
            "the tables give other entry points than the ABI list (refresh it with the "
            "abi-update target after a deliberate change):\n"
            + "".join(diff[:60])
            + ("... %d more lines\n" % (len(diff) - 60) if len(diff) > 60 else "")
        )
    syms = exported(lib)
    listed = {}
    for l in have:
        names, _, sig, kind, _ = l.rstrip("\n").split("\t")
        for n in names.split(","):
            listed[n] = ("OBJECT", int(sig.split(":")[1])) if kind == "data" else ("FUNC", None)
    missing = sorted(n for n in listed if n not in syms)
    extra = sorted(n for n in syms if n not in listed)
    wrong = sorted(
        n
        for n, (t, size) in listed.items()
        if n in syms and (syms[n][0] != t or (size is not None and syms[n][1] != size))
    )
    for what, names in (
        ("listed but not exported", missing),
        ("exported but not listed", extra),
        ("exported with another type or size", wrong),
    ):
        if names:
            fail.append("%d names %s: %s" % (len(names), what, ", ".join(names[:10])))
    if fail:
        print("\n".join(fail))
        return 1
    print("ABI list: %d entry points, %d names, as built" % (len(have), len(listed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
