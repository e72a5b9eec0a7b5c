#!/usr/bin/env python3
"""Runs the C and the Fortran demonstration with the default and the GNU
interface layer and checks what they print.

    check_demo.py C_PROGRAM FORTRAN_PROGRAM [--fftw]

With --fftw the programs were built with the transform and the reference
set serves the FFTW3 names.
"""

import os
import re
import subprocess
import sys


def run(program, setting):
    env = {k: v for k, v in os.environ.items() if not k.startswith("AXO_")}
    if setting:
        env["AXO_INTERFACE_LAYER"] = setting
    p = subprocess.run(
        [program], env=env, cwd=os.path.dirname(program), capture_output=True, text=True, timeout=60
    )
    return p.returncode, p.stdout, p.stderr


def section(out, title):
    """Indented lines under a heading."""
    lines = out.splitlines()
    start = lines.index(title) + 1
    body = []
    for line in lines[start:]:
        if not line.startswith("  "):
            break
        body.append(line.strip())
    return body


def check(program, setting, layer, fftw):
    rc, out, err = run(program, setting)
    where = f"{os.path.basename(program)} (AXO_INTERFACE_LAYER={setting or 'unset'})"
    problems = []
    if rc != 0:
        problems.append(f"exit status {rc}")
    names = ["dgemm_", "cblas_dgemm", "dgesv_", "LAPACKE_dgesv"]
    transform = "dfftw_execute_" if program.endswith("_f") else "fftw_execute"
    if fftw:
        names.append(transform)
    for name in names:
        if not re.search(rf"^  {name} +\[[-0-9 .e+]+\]  matches the check", out, re.M):
            problems.append(f"no matching result line for {name}")
    if (
        not re.search(r"^  dgemm_ +\[8 4 13 -5 14 11\]", out, re.M)
        or not re.search(r"^  dgesv_ +\[1 -2 3\]", out, re.M)
        or (fftw and not re.search(rf"^  {transform} +\[10 0 -2 2 -2 0 -2 -2\]", out, re.M))
    ):
        problems.append("wrong numbers printed")
    if f"{len(names)} of {len(names)} checks passed" not in out:
        problems.append("no closing line")
    try:
        backends = section(out, "backend libraries the loader opened:")
        reference = section(out, "reference libraries behind them:")
    except ValueError:
        backends, reference = [], []
    here = os.path.dirname(os.path.realpath(program))
    want = {"libaxo_core.so.2", "libaxo_vexil_thread.so.2", layer}
    got = {os.path.basename(p) for p in backends}
    if got != want:
        problems.append(f"backend libraries {sorted(got)}, expected {sorted(want)}")
    if any(os.path.dirname(os.path.realpath(p)) != here for p in backends):
        problems.append(f"backend libraries not from {here}: {backends}")
    for lib in ("libblas.so.3", "liblapack.so.3", "liblapacke.so.3") + (("libfftw3.so.3",) if fftw else ()):
        if not any(os.path.basename(p).startswith(lib) for p in reference):
            problems.append(f"{lib} not among the reference libraries {reference}")
    if any("64" in os.path.basename(p) for p in reference):
        problems.append(f"64-bit reference libraries opened by an LP64 program: {reference}")
    if problems:
        print(f"FAILED: {where}: " + "; ".join(problems))
        print(out + err)
        return False
    print(f"ok: {where}")
    return True


def main():
    fftw = sys.argv[3:] == ["--fftw"]
    results = []
    for program in sys.argv[1:3]:
        for setting, layer in (("", "libaxo_vexil_lp64.so.2"), ("GNU", "libaxo_gf_lp64.so.2")):
            results.append(check(program, setting, layer, fftw))
    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
