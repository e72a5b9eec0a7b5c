#!/usr/bin/env python3
"""Installs the build into $HOME/axo, HOME being a temporary directory, and
runs the README's Python example as the README gives it: numpy and scipy of
the system's Python through the library must print what the README says.

    check_python.py BUILD_DIR CMAKE README

Skipped (exit status 77) when the system's Python has no numpy or scipy.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import readme  # noqa: E402

PYTHON = "/usr/bin/python3"


def main():
    build, cmake, readme_path = sys.argv[1:4]
    files, runs, outputs = readme.blocks(readme_path)
    if PYTHON not in runs["python"]:
        print(f"FAILED: the README's Python example does not run {PYTHON}")
        return 1
    probe = subprocess.run([PYTHON, "-c", "import numpy, scipy"], capture_output=True)
    if probe.returncode != 0:
        print(f"skipped: {PYTHON} has no numpy and scipy (Debian: apt-get install python3-numpy python3-scipy)")
        return 77
    tmp = tempfile.mkdtemp(prefix="axo-python-")
    try:
        home = os.path.join(tmp, "home")
        p = subprocess.run(
            [cmake, "--install", build, "--prefix", os.path.join(home, "axo")], capture_output=True, text=True
        )
        if p.returncode != 0:
            print("FAILED: cmake --install into a temporary prefix\n" + p.stdout + p.stderr)
            return 1
        env = {k: v for k, v in os.environ.items() if k in ("PATH", "TMPDIR")}
        env["HOME"] = home
        p = readme.run(runs, "python", tmp, env)
        if p.returncode != 0 or p.stdout != outputs["python"]:
            print("FAILED: the README's Python example printed\n" + p.stdout + p.stderr)
            print("where the README says\n" + outputs["python"])
            return 1
        print("ok: the README's Python example prints what the README says")
        return 0
    finally:
        if os.environ.get("AXO_KEEP_LAYOUT") is None:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
