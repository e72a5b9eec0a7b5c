#!/usr/bin/env python3
"""What the reference backend set serves, by family.

    coverage.py MANIFEST OUT_DIR                  print the table
    coverage.py MANIFEST OUT_DIR --check FILE LIB check the table in FILE

Counts are looked-up names (an entry point's alias set has one; ILP64
twins have their own), read from the manifest; a name is served when the
built core or interface layer in OUT_DIR exports it.  Entries of the
offload and cluster-FFT resolvers are counted apart: the reference set has
neither an offload library nor a cluster-FFT core, so none of them is
served.

In FILE the table stands between the lines "<!-- coverage VERSION -->" and
"<!-- /coverage -->"; its first four columns must be the ones printed here
(further columns are free text).  VERSION is the version of the reference
libraries it was made with; when LIB (an installed reference library, whose
file name ends in its version) has another one, the check is skipped (exit
status 77): other versions hold other routines.
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gen"))
import backends  # noqa: E402
import manifest as mf  # noqa: E402

_BACKENDS = backends.load(os.path.join(HERE, "..", ".."))
LAYERS = (backends.single(_BACKENDS, "core"), backends.by_code(_BACKENDS, "interface")[0])
HEAD = ("family", "looked-up names", "served", "unserved")


def exported(path):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", "-P", path], check=True, capture_output=True, text=True
    ).stdout
    return {line.split()[0].split("@")[0] for line in out.splitlines() if line.strip()}


def table(manifest, out):
    served = set()
    for layer in LAYERS:
        served |= exported(os.path.join(out, layer))
    counts, seen = {}, set()
    for r in mf.load(manifest):
        key = (r["resolver"], r["lookup"])
        if r["kind"] == "data" or key in seen:
            continue
        seen.add(key)
        family = r["family"] if r["resolver"] == "general" else f"{r['family']} ({r['resolver']})"
        c = counts.setdefault(family, [0, 0])
        c[0] += 1
        c[1] += r["resolver"] == "general" and r["lookup"] in served
    return [(f, str(n), str(s), str(n - s)) for f, (n, s) in counts.items()]


def rows_in(path):
    """(version, rows) of the table in path."""
    lines = open(path, encoding="utf-8").read().splitlines()
    start = next((i for i, l in enumerate(lines) if re.fullmatch(r"<!-- coverage \S+ -->", l)), None)
    if start is None or "<!-- /coverage -->" not in lines[start:]:
        raise SystemExit(f"{path}: no <!-- coverage VERSION --> ... <!-- /coverage --> block")
    version = lines[start].split()[2]
    rows = []
    for line in lines[start + 1 : lines.index("<!-- /coverage -->", start)]:
        cells = [c.strip().strip("`") for c in line.strip().strip("|").split("|")]
        if len(cells) >= 4 and cells[1][:1].isdigit():
            rows.append(tuple(cells[:4]))
    return version, rows


def main():
    if len(sys.argv) not in (3, 6) or (len(sys.argv) == 6 and sys.argv[3] != "--check"):
        raise SystemExit(__doc__)
    got = table(sys.argv[1], sys.argv[2])
    text = "\n".join(
        ["| " + " | ".join(HEAD) + " |", "|---|---:|---:|---:|"] + ["| " + " | ".join(r) + " |" for r in got]
    )
    if len(sys.argv) == 3:
        print(text)
        return 0
    doc, lib = sys.argv[4], sys.argv[5]
    version, want = rows_in(doc)
    installed = re.search(r"\.so\.(\d+(?:\.\d+)*)$", os.path.realpath(lib))
    if installed is None or installed.group(1) != version:
        print(
            f"skipped: the table in {doc} is for the reference libraries {version}, "
            f"{os.path.realpath(lib)} is another"
        )
        return 77
    if want == got:
        print(f"ok: the coverage table in {doc} matches the built reference set")
        return 0
    print(f"FAILED: the coverage table in {doc} does not match the built reference set; it should be:")
    print(text)
    return 1


if __name__ == "__main__":
    sys.exit(main())
