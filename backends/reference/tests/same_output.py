#!/usr/bin/env python3
"""Runs a program linked to the system's libraries directly and the same
source linked to libaxo_rt.so.2, and passes when both print the same lines
on standard output and end with the same status.

    same_output.py DIRECT [ARG...] -- THROUGH [ARG...]
"""
import difflib
import subprocess
import sys


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if p.stderr:
        sys.stdout.write(f"{cmd[0]} wrote on standard error:\n{p.stderr}")
    return p.stdout.splitlines(keepends=True), p.returncode


def main():
    args = sys.argv[1:]
    cut = args.index("--")
    (want, want_rc), (got, got_rc) = run(args[:cut]), run(args[cut + 1 :])
    if want == got and want_rc == got_rc and want:
        print(f"same output: {len(got)} lines, status {got_rc}")
        return 0
    sys.stdout.writelines(difflib.unified_diff(want, got, "linked directly", "through the library"))
    print(f"FAILED: {len(want)} lines, status {want_rc}, linked directly; {len(got)} lines, status {got_rc}, through the library")
    return 1


if __name__ == "__main__":
    sys.exit(main())
