"""The README's examples as the README holds them: each fenced block that
follows a marker line

    <!-- file NAME -->          a file to write as NAME
    <!-- run NAME -->           commands, run with bash in one directory
    <!-- output NAME... -->     what the named run blocks print last

Run blocks run in README order; the `export` lines of the blocks before one
are run ahead of it, as in the shell a reader types them into.
"""

import os
import re
import subprocess

MARKER = re.compile(r"<!-- (file|run|output) (.+?) -->")


def blocks(path):
    """(files, runs, outputs): {name: text}, with runs in README order."""
    files, runs, outputs = {}, {}, {}
    lines = open(path).read().splitlines()
    i = 0
    while i < len(lines):
        m = MARKER.fullmatch(lines[i].strip())
        i += 1
        if m is None:
            continue
        if i >= len(lines) or not lines[i].startswith("```"):
            raise SystemExit(f"{path}:{i}: no fenced block after {m.group(0)}")
        end = lines.index("```", i + 1)
        text = "\n".join(lines[i + 1 : end]) + "\n"
        kind, names = m.group(1), m.group(2).split()
        target = {"file": files, "run": runs, "output": outputs}[kind]
        for name in names:
            target[name] = text
        i = end + 1
    return files, runs, outputs


def write_files(files, cwd, only=None):
    for name, text in files.items():
        if only is None or name in only:
            with open(os.path.join(cwd, name), "w") as f:
                f.write(text)


def run(runs, name, cwd, env, timeout=300):
    """Runs block NAME under bash -e, after the exports of the blocks before it."""
    exports = []
    for other, text in runs.items():
        if other == name:
            break
        exports += [l for l in text.splitlines() if l.startswith("export ")]
    script = "set -e\n" + "".join(l + "\n" for l in exports) + runs[name]
    return subprocess.run(
        ["bash", "-c", script], cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout
    )
