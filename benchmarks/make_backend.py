"""Writes the benchmark interface layer: a bare return under every name that
the general resolver looks up, so that a forwarded call costs only the stub
in front of it."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen"))
import manifest as mf  # noqa: E402


def lookups(manifest):
    names = []
    for r in mf.load(manifest):
        if r["resolver"] == "general" and r["lookup"] not in names:
            names.append(r["lookup"])
    return names


def main():
    manifest, out = sys.argv[1], sys.argv[2]
    names = lookups(manifest)
    for must in ("DDOT", "DGEMM"):
        if must not in names:
            sys.exit(f"{manifest}: no general lookup of {must}")
    lines = [
        "# Benchmark interface layer (generated).",
        "\t.text",
        "\t.p2align 4",
        "\t.type\t.Lreturn, @function",
        ".Lreturn:",
        "\tret",
        "\t.size\t.Lreturn, . - .Lreturn",
    ]
    for n in names:
        lines += [f"\t.globl\t{n}", f"\t.type\t{n}, @function", f"\t.set\t{n}, .Lreturn"]
    lines += ['\t.section\t.note.GNU-stack, "", @progbits', ""]
    text = "\n".join(lines)
    try:
        with open(out) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
