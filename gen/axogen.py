#!/usr/bin/env python3
"""Turns the routine tables of every family into assembly stubs, the export
list, the built-in message table, the test manifest and the recording
stand-in thunks.

    axogen.py --root SRC --out DIR        generate into DIR
    axogen.py --root SRC --list-outputs DIR   print the files it would write
    axogen.py --root SRC --check          run every family's count checks
"""

import argparse
import glob
import importlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import templates  # noqa: E402

# Resolver -> stand-in library group that answers its names.
STANDIN_GROUP = {
    "general": "general",
    "sycl": "sycl",
    "cdft": "cdft",
    "cdft_core": "cdft",
}
GROUPS = ("general", "sycl", "cdft")


def family_modules():
    mods = []
    for path in sorted(glob.glob(os.path.join(HERE, "fam_*.py"))):
        mods.append(os.path.basename(path)[:-3])
    return mods


def load_families(root):
    fams = []
    for modname in family_modules():
        mod = importlib.import_module(modname)
        ents = mod.entries(root)
        fams.append((modname[4:], mod, ents))
    return fams


def check_all(fams):
    seen = {}
    for fam, mod, ents in fams:
        mod.check(ents)
        for e in ents:
            for n in e.names:
                if n in seen:
                    raise SystemExit(f"name {n} exported by {seen[n]} and {fam}")
                seen[n] = fam
    return seen


def outputs(root, out):
    files = [os.path.join(out, f"stubs_{m[4:]}.S") for m in family_modules()]
    files += [os.path.join(out, f"standin_{g}.S") for g in GROUPS]
    files += [os.path.join(out, n) for n in ("exports.map", "msgtab.inc", "manifest.tsv", "names.txt")]
    return files


def read_core_exports(root):
    names = []
    with open(os.path.join(root, "core", "exports.txt")) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.append(line)
    return names


def read_messages(root):
    rows = []
    with open(os.path.join(root, "core", "messages.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            ident, kind, text = line.rstrip("\n").split("\t", 2)
            rows.append((int(ident), int(kind), text))
    for i, (ident, _, _) in enumerate(rows):
        if ident != i:
            raise SystemExit(f"messages.txt: row {i} has id {ident}")
    return rows


def write(path, text):
    # Leave unchanged files alone so the build does not redo work.
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


def manifest_line(fam, e):
    def lst(v):
        return ",".join(str(x) for x in v) if v else "-"
    return "\t".join([
        fam, ",".join(e.names), e.lookup, e.resolver, e.policy, e.result, e.fwd,
        str(-1 if e.args is None else e.args), str(e.fargs), lst(e.append),
        lst(e.zext32), lst(e.sext8), e.slot or "-", e.pre_store or "-",
    ])


def generate(root, out):
    os.makedirs(out, exist_ok=True)
    fams = load_families(root)
    check_all(fams)

    names = read_core_exports(root)
    manifest = ["#family\tnames\tlookup\tresolver\tpolicy\tresult\tfwd\targs\tfargs\tappend\tzext32\tsext8\tslot\tpre_store"]
    lookups = {g: [] for g in GROUPS}
    for fam, _, ents in fams:
        write(os.path.join(out, f"stubs_{fam}.S"), templates.stub_file(fam, ents))
        for e in ents:
            names.extend(e.names)
            manifest.append(manifest_line(fam, e))
            lookups[STANDIN_GROUP[e.resolver]].append(e.lookup)
    for g in GROUPS:
        write(os.path.join(out, f"standin_{g}.S"), templates.standin_file(sorted(set(lookups[g]))))

    write(os.path.join(out, "exports.map"),
          "{\n  global:\n" + "".join(f"    {n};\n" for n in names) + "  local: *;\n};\n")
    write(os.path.join(out, "names.txt"), "".join(f"{n}\n" for n in sorted(names)))
    write(os.path.join(out, "manifest.tsv"), "\n".join(manifest) + "\n")

    rows = read_messages(root)
    write(os.path.join(out, "msgtab.inc"),
          "".join(f"    {{{i}, {k}, {t}}},\n" for i, k, t in rows))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out")
    ap.add_argument("--list-outputs")
    ap.add_argument("--check", action="store_true")
    a = ap.parse_args()
    if a.list_outputs:
        print(" ".join(outputs(a.root, a.list_outputs)))
    elif a.check:
        fams = load_families(a.root)
        check_all(fams)
        for fam, mod, ents in fams:
            print(f"{fam}: {len(ents)} entry points, {sum(len(e.names) for e in ents)} names: counts as stated")
    else:
        generate(a.root, a.out)


if __name__ == "__main__":
    main()
