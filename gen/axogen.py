#!/usr/bin/env python3
"""Turns the routine tables of every family into assembly stubs, the export
list, the built-in message table, the manifest and the recording stand-in
thunks.

    axogen.py --root SRC --out DIR            generate into DIR
    axogen.py --root SRC --list-outputs DIR   print the files it would write
    axogen.py --root SRC --check              check every family's counts

A family module (fam_<family>.py) names its directory, tables and defaults
and expands one row into its entry points; everything else is done here.
"""

import argparse
import glob
import importlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import abi  # noqa: E402
import backends  # noqa: E402
import symbols  # noqa: E402
import counts  # noqa: E402
import cxx  # noqa: E402
import grammar  # noqa: E402
import manifest  # noqa: E402
import templates  # noqa: E402

GROUPS = symbols.GROUPS


def family_modules():
    return [os.path.basename(p)[:-3] for p in sorted(glob.glob(os.path.join(HERE, "fam_*.py")))]


def family_tables(root, mod):
    """Table stems of a family: its TABLES patterns, each matched in order."""
    stems = []
    for pat in mod.TABLES:
        for path in sorted(glob.glob(os.path.join(root, mod.DIR, pat + ".tsv"))):
            stem = os.path.basename(path)[:-4]
            if stem not in stems:
                stems.append(stem)
    return stems


def family_entries(root, mod):
    out = []
    for table in family_tables(root, mod):
        path = os.path.join(root, mod.DIR, table + ".tsv")
        for raw in grammar.read_table(path):
            row = grammar.fill(raw, mod.DEFAULTS)
            for prec in row["prec"] or [""]:
                out += mod.expand(row, table, prec)
    # Entries of one signature and kind share one plan.
    plans = {}
    for e in out:
        if e.kind in ("hand", "data"):
            continue
        key = (tuple(e.sig.args), e.sig.open, e.sig.result, e.kind)
        if key not in plans:
            lower = abi.lower_cxx if e.kind in grammar.CXX_KINDS else abi.lower
            plans[key] = lower(e.sig, e.kind, "%s: %s" % (e.where, e.primary))
        e.plan = plans[key]
    return out


def load_families(root):
    fams = []
    for name in family_modules():
        mod = importlib.import_module(name)
        fams.append((mod.FAMILY, mod, family_entries(root, mod)))
    return fams


def check_shape(root, fams):
    """What the build cannot do without: unique names, none of them one of
    the core's, slots that exist, the core's declarations as it lists them.
    Returns the core's exports ((name, place) of each) and the problems."""
    core = read_core_exports(root)
    problems = counts.duplicates([e for _, _, ents in fams for e in ents])
    own = dict(core)
    for _, _, ents in fams:
        for e in ents:
            problems += [
                "%s: %s is exported by the core too (%s)" % (e.where, n, own[n]) for n in e.names if n in own
            ]
    primaries = {e.primary for _, _, ents in fams for e in ents}
    for fam, mod, ents in fams:
        for e in ents:
            if e.slot is not None and e.slot not in primaries:
                problems.append(
                    "%s: %s shares the slot of %s, which is no entry" % (e.where, e.primary, e.slot)
                )
    return core, problems + core_declarations(root, fams, core)


def check_all(root, fams):
    _, problems = check_shape(root, fams)
    for fam, mod, ents in fams:
        problems += counts.check(os.path.join(root, mod.DIR, fam + ".counts"), ents)
    if problems:
        raise SystemExit("\n".join(problems))


def outputs(out):
    fams = [importlib.import_module(m).FAMILY for m in family_modules()]
    files = [os.path.join(out, "stubs_%s.S" % f) for f in fams]
    files += [os.path.join(out, "entries_%s.cpp" % f) for f in fams]
    files += [os.path.join(out, "standin_%s.S" % g) for g in GROUPS]
    files += [
        os.path.join(out, n)
        for n in (
            "exports.map",
            "msgtab.inc",
            "backends.inc",
            "hand.h",
            "resolvers.inc",
            "manifest.tsv",
            "manifest.def",
            "manifest_fields.h",
            "names.txt",
        )
    ]
    return files


def cmake_lists(root):
    """What the build configures from the generator: the family directories
    (of the expanders, the core's left out: it has its own sources) and the
    backend library names."""
    dirs = []
    for m in family_modules():
        d = importlib.import_module(m).DIR
        if d != "core" and d not in dirs:
            dirs.append(d)
    return "set(AXO_FAMILY_DIRS %s)\n" % " ".join(dirs) + backends.cmake_lists(backends.load(root))


def read_core_exports(root):
    """(name, "core/exports.txt:line") of each function the core exports."""
    path = os.path.join(root, "core", "exports.txt")
    names = []
    with grammar.open_input(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if line:
                where = grammar.location(path, lineno)
                grammar.need(re.fullmatch(r"[A-Za-z_]\w*", line), where, "%r is no symbol name" % line)
                names.append((line, where))
    return names


# The name an AXO_API line declares: a function pointer's, else a function's.
_API = re.compile(r"AXO_API\b(?:.*?\(\s*\*\s*(\w+)\s*\)\s*\(|[^(]*?(\w+)\s*\()")


def core_declarations(root, fams, core):
    """The core header's AXO_API declarations against core/exports.txt: each
    listed function declared, each declaration listed or a table's name."""
    path = os.path.join(root, "core", "axo_core.h")
    declared = {}
    with grammar.open_input(path) as f:
        for lineno, line in enumerate(f, 1):
            m = _API.match(line)
            if m:
                declared[m.group(1) or m.group(2)] = grammar.location(path, lineno)
    listed = dict(core)
    tables = {n for _, _, ents in fams for e in ents for n in e.names}
    problems = [
        "%s: %s is not declared AXO_API in core/axo_core.h" % (where, n)
        for n, where in core
        if n not in declared
    ]
    problems += [
        "%s: %s is declared AXO_API but neither in core/exports.txt nor a table's" % (where, n)
        for n, where in declared.items()
        if n not in listed and n not in tables
    ]
    return problems


def read_messages(root):
    """(id, kind, text) of each message, in id order from 0."""
    path = os.path.join(root, "core", "messages.txt")
    rows = []
    with grammar.open_input(path) as f:
        for lineno, line in enumerate(f, 1):
            if line.startswith("#") or not line.strip():
                continue
            where = grammar.location(path, lineno)
            cells = line.rstrip("\n").split("\t", 2)
            grammar.need(
                len(cells) == 3 and cells[0].isdigit() and cells[1].isdigit(),
                where,
                "a message is id<TAB>kind<TAB>text",
            )
            grammar.need(int(cells[0]) == len(rows), where, "id %s, the row before is %d" % (cells[0], len(rows) - 1))
            rows.append((int(cells[0]), int(cells[1]), cells[2]))
    return rows


def write(path, text):
    # Leave unchanged files alone so the build does not redo work.
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


def hand_header(fams):
    """Declarations of the hand-written entries' slots and looked-up names:
    a row that changes its name or slot changes what the code compiles
    against."""
    decls, lookups = [], []
    for _, _, ents in fams:
        for e in ents:
            if e.kind != "hand":
                continue
            slot = symbols.slot(e.slot or e.primary)
            decl = 'extern void *%s __attribute__((visibility("hidden")));' % slot
            if decl not in decls:
                decls.append(decl)
            lookups.append("#define AXO_SLOT_%s %s" % (e.primary, slot))
            lookups.append('#define AXO_LOOKUP_%s "%s"' % (e.primary, e.lookup))
    return (
        "// Slots and looked-up names of the hand-written entries (generated).\n"
        "#ifndef AXO_HAND_H\n#define AXO_HAND_H\n"
        'extern "C" {\n'
        + "".join(d + "\n" for d in decls)
        + "}\n"
        + "".join(l + "\n" for l in lookups)
        + "#endif\n"
    )


def located(make, fam, ents):
    """make(fam, ents); an emitter's failure that names an entry is reported
    at the row that made it."""
    try:
        return make(fam, ents)
    except (AssertionError, grammar.TableError) as exc:
        rows = {e.primary: e.where for e in ents}
        named = str(exc).split(":", 1)[0].strip()
        if named in rows:
            raise SystemExit("%s: %s" % (rows[named], exc)) from exc
        raise


def generate(root, out):
    os.makedirs(out, exist_ok=True)
    fams = load_families(root)
    core, problems = check_shape(root, fams)
    if problems:
        raise SystemExit("\n".join(problems))

    names = [n for n, _ in core]
    rows = []
    lookups = {g: set() for g in GROUPS}
    for fam, _, ents in fams:
        write(os.path.join(out, "stubs_%s.S" % fam), located(templates.stub_file, fam, ents))
        write(os.path.join(out, "entries_%s.cpp" % fam), located(cxx.entries_file, fam, ents))
        for e in ents:
            names.extend(e.names)
            rows.append(manifest.row(e))
            if e.kind != "data":
                lookups[symbols.standin_group(e.resolver)].add(e.lookup)
    for g in GROUPS:
        write(os.path.join(out, "standin_%s.S" % g), templates.standin_file(sorted(lookups[g])))

    write(
        os.path.join(out, "exports.map"),
        "{\n  global:\n" + "".join("    %s;\n" % n for n in names) + "  local: *;\n};\n",
    )
    write(os.path.join(out, "names.txt"), "".join("%s\n" % n for n in sorted(names)))
    write(os.path.join(out, "manifest.tsv"), manifest.tsv(rows))
    write(os.path.join(out, "manifest.def"), manifest.x_macro(rows))
    write(os.path.join(out, "manifest_fields.h"), manifest.fields_header())
    write(os.path.join(out, "backends.inc"), backends.c_include(backends.load(root)))
    write(os.path.join(out, "hand.h"), hand_header(fams))
    write(os.path.join(out, "resolvers.inc"), symbols.resolvers_inc())
    write(os.path.join(out, "msgtab.inc"), "".join("AXO_MSG(%d, %d, %s)\n" % r for r in read_messages(root)))


def depfile(path, out):
    """Every output depends on every file read and on the generator's own
    modules."""
    mods = [m.__file__ for m in list(sys.modules.values()) if getattr(m, "__file__", None)]
    deps = grammar.INPUTS + sorted(os.path.abspath(p) for p in mods if os.path.dirname(os.path.abspath(p)) == HERE)
    esc = lambda p: p.replace("\\", "\\\\").replace(" ", "\\ ")
    with open(path, "w") as f:
        f.write("%s: %s\n" % (" ".join(map(esc, outputs(out))), " ".join(map(esc, deps))))


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out")
    ap.add_argument("--list-outputs")
    ap.add_argument("--cmake-lists", help="write the build's lists (family directories, backends) here")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--depfile", help="with --out: write the files read, for the build")
    a = ap.parse_args(argv)
    try:
        run(a)
    except grammar.TableError as exc:
        raise SystemExit(str(exc)) from None
    except OSError as exc:
        raise SystemExit("%s: %s" % (exc.filename, exc.strerror)) from None


def run(a):
    if a.cmake_lists:
        write(a.cmake_lists, cmake_lists(a.root))
    if a.list_outputs:
        print(" ".join(outputs(a.list_outputs)))
    elif a.check:
        fams = load_families(a.root)
        check_all(a.root, fams)
        for fam, _, ents in fams:
            print(
                "%s: %d entry points, %d names: counts as stated"
                % (fam, len(ents), sum(len(e.names) for e in ents))
            )
    else:
        generate(a.root, a.out)
        if a.depfile:
            depfile(a.depfile, a.out)


if __name__ == "__main__":
    main()
