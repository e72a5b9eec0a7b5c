"""The backend library table (core/backends.tsv): every file the loader
opens, by role and code.  The core's names (backends.inc), the build's
lists (cmake_lists) and the Python tools come from it; nothing else reads
the table."""

import os

import grammar

ROLES = ("core", "runtime", "threading", "interface", "offload", "cdft_core")


def load(root):
    """{role: {code: [files]}}; code is an int, or None for a one-file role."""
    path = os.path.join(root, "core", "backends.tsv")
    table = {r: {} for r in ROLES}
    head = None
    with grammar.open_input(path) as f:
        for lineno, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            where = "core/backends.tsv:%d" % lineno
            cells = line.rstrip("\n").split("\t")
            if head is None:
                head = cells
                if head != ["role", "code", "files"]:
                    raise SystemExit("%s: the header is role<TAB>code<TAB>files" % where)
                continue
            if len(cells) != 3 or not cells[2].split():
                raise SystemExit("%s: a row is role<TAB>code<TAB>files" % where)
            role, code, files = cells[0], cells[1], cells[2].split()
            if role not in table:
                raise SystemExit("%s: unknown role %r" % (where, role))
            if code != "-" and not code.isdigit():
                raise SystemExit("%s: code %r is neither - nor a number" % (where, code))
            table[role][None if code == "-" else int(code)] = files
    return table


def single(table, role):
    return table[role][None][0]


def by_code(table, role):
    """The first file of each code 0..n-1 of a layer role."""
    codes = table[role]
    return [codes[c][0] for c in range(len(codes))]


def files(table, role):
    """Every file of a role, each once, in table order."""
    out = []
    for fs in table[role].values():
        out += [f for f in fs if f not in out]
    return out


def c_include(table):
    q = lambda fs: "{" + ", ".join('"%s"' % f for f in fs) + "}"
    runtime = table["runtime"]
    lines = ["// Backend library names (generated from core/backends.tsv)."]
    lines.append('#define AXO_CORE_LIB "%s"' % single(table, "core"))
    lines.append('#define AXO_OFFLOAD_LIB "%s"' % single(table, "offload"))
    lines.append('#define AXO_CDFT_CORE_LIB "%s"' % single(table, "cdft_core"))
    lines.append("#define AXO_THREADING_LIBS %s" % q(by_code(table, "threading")))
    lines.append("#define AXO_INTERFACE_LIBS %s" % q(by_code(table, "interface")))
    # Runtimes by threading code: up to three files each, null-padded; a code
    # without a runtime has none.
    n = 1 + max(table["threading"])
    rows = []
    for c in range(n):
        fs = runtime.get(c, [])
        rows.append("{" + ", ".join(['"%s"' % f for f in fs] + ["nullptr"] * (3 - len(fs))) + "}")
    lines.append("#define AXO_RUNTIME_LIBS {%s}" % ", ".join(rows))
    return "\n".join(lines) + "\n"


def cmake_lists(table):
    """The build's names: AXO_CORE_LIB, AXO_OFFLOAD_LIB, AXO_CDFT_CORE_LIB
    (one file each), AXO_THREADING_LIBS and AXO_IFACE_LIBS (in table order),
    AXO_RUNTIME_FILES (every runtime file, once)."""
    lists = [
        ("AXO_CORE_LIB", files(table, "core")),
        ("AXO_OFFLOAD_LIB", files(table, "offload")),
        ("AXO_CDFT_CORE_LIB", files(table, "cdft_core")),
        ("AXO_THREADING_LIBS", files(table, "threading")),
        ("AXO_IFACE_LIBS", files(table, "interface")),
        ("AXO_RUNTIME_FILES", files(table, "runtime")),
    ]
    return "".join("set(%s %s)\n" % (name, " ".join(fs)) for name, fs in lists)


def docs_table(table):
    """The table of backend libraries, as docs/backends.md holds it."""
    tick = lambda fs: ", ".join("`%s`" % f for f in fs)
    thr, ifc = by_code(table, "threading"), by_code(table, "interface")
    runtimes = ", ".join(
        "%s (%d)" % (" / ".join("`%s`" % f for f in fs), c) for c, fs in sorted(table["runtime"].items())
    )
    rows = [
        ("core", tick([single(table, "core")])),
        ("threading layers (codes 0-%d)" % (len(thr) - 1), tick(thr)),
        ("runtimes", runtimes),
        ("interface layers (codes 0-%d)" % (len(ifc) - 1), tick(ifc)),
        ("offload library", "`%s` (only on the first offload call)" % single(table, "offload")),
        ("cluster FFT core", "`%s` (only on the first cluster-FFT lookup)" % single(table, "cdft_core")),
    ]
    return "| role | files |\n|---|---|\n" + "".join("| %s | %s |\n" % r for r in rows)


if __name__ == "__main__":
    # backends.py ROOT: checks that the table in docs/backends.md is the table's.
    import sys

    root = sys.argv[1]
    with open(os.path.join(root, "docs", "backends.md")) as f:
        text = f.read()
    want = docs_table(load(root))
    if want not in text:
        sys.exit(
            "docs/backends.md: the table of backend libraries is not core/backends.tsv's; it should read\n" + want
        )
    print("docs/backends.md backend table matches core/backends.tsv")
