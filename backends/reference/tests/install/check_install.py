#!/usr/bin/env python3
"""Installs the build into $HOME/axo, HOME being a temporary directory, and
builds and runs programs against the installed copy with the README's own
commands: its C, Fortran and CMake examples must print what the README says
they print, and a small C program built with the README's C and CMake lines
must compute its answers with every backend library it maps taken from the
installed library directory.

    check_install.py BUILD_DIR CMAKE PKG_CONFIG README

No library path is set for the programs.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import readme  # noqa: E402
BASE_SET = ("libaxo_rt.so.2", "libaxo_core.so.2", "libaxo_vexil_thread.so.2", "libaxo_vexil_lp64.so.2")
INSTALLED = BASE_SET + (
    "libaxo_sequential.so.2",
    "libaxo_pgi_thread.so.2",
    "libaxo_gnu_thread.so.2",
    "libaxo_rtq_thread.so.2",
    "libaxo_vexil_ilp64.so.2",
    "libaxo_gf_lp64.so.2",
    "libaxo_gf_ilp64.so.2",
    "libref_process.so",
    "pkgconfig/axo_rt.pc",
    "cmake/axo_rt/axo_rtConfig.cmake",
    "cmake/axo_rt/axo_rtConfigVersion.cmake",
    "cmake/axo_rt/axo_rtTargets.cmake",
)

results = []


def verdict(ok, what, detail=""):
    results.append(ok)
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok and detail:
        print(detail)


def clean_env(**extra):
    keep = ("PATH", "HOME", "TMPDIR")
    env = {k: v for k, v in os.environ.items() if k in keep}
    env.update(extra)
    return env


def sh(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=300, **kw)


def check_user(p, libdir, how):
    """user.c's output, as run by a README block."""
    mapped = {}
    for line in p.stdout.splitlines():
        if line.startswith("mapped "):
            path = line[len("mapped ") :]
            mapped[os.path.basename(path)] = os.path.dirname(os.path.realpath(path))
    verdict(
        p.returncode == 0 and "6 of 6 checks passed" in p.stdout,
        f"{how}: the program computes through the installed copy",
        p.stdout + p.stderr,
    )
    verdict(
        set(BASE_SET) <= set(mapped) and set(mapped.values()) == {os.path.realpath(libdir)},
        f"{how}: the library and its base set come from {libdir}",
        str(mapped),
    )


def sections(path):
    out = sh(["readelf", "-SW", path]).stdout
    return {m.group(1) for m in re.finditer(r"^\s*\[\s*\d+\]\s+(\S+)", out, re.M)}


def build_type(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.split("=", 1)[1].strip()
    return ""


def main():
    build, cmake, pkg_config, readme_path = sys.argv[1:5]
    files, runs, outputs = readme.blocks(readme_path)
    tmp = tempfile.mkdtemp(prefix="axo-install-")
    try:
        home = os.path.join(tmp, "home")
        prefix = os.path.join(home, "axo")
        p = sh([cmake, "--install", build, "--prefix", prefix])
        verdict(p.returncode == 0, "cmake --install into a temporary prefix", p.stdout + p.stderr)
        found = glob.glob(os.path.join(prefix, "**", "libaxo_rt.so.2"), recursive=True)
        if len(found) != 1:
            verdict(False, f"one libaxo_rt.so.2 under {prefix}", str(found))
            return 1
        libdir = os.path.dirname(found[0])
        missing = [f for f in INSTALLED if not os.path.exists(os.path.join(libdir, f))]
        verdict(
            not missing,
            "the library, its base set, pkg-config file and CMake package installed",
            str(missing),
        )
        # Without its symbol table and debug information unless built for
        # debugging; unwinding information stays either way.
        kept = build_type(build) in ("Debug", "RelWithDebInfo")
        have = sections(found[0])
        stripped = not any(n == ".symtab" or n.startswith(".debug") for n in have)
        verdict(
            ".eh_frame" in have and stripped != kept,
            f"installed libaxo_rt.so.2 {'keeps' if kept else 'is stripped of'} its symbols, with .eh_frame",
            str(sorted(have)),
        )
        link = os.path.join(libdir, "libaxo_rt.so")
        verdict(
            os.path.islink(link) and os.readlink(link) == "libaxo_rt.so.2", "development link libaxo_rt.so"
        )

        # pkg-config, with only the installed tree to search.
        env = clean_env(PKG_CONFIG_LIBDIR=os.path.join(libdir, "pkgconfig"))
        flags = sh([pkg_config, "--cflags", "--libs", "axo_rt"], env=env)
        pc_libdir = sh([pkg_config, "--variable=libdir", "axo_rt"], env=env).stdout.strip()
        version = sh([pkg_config, "--modversion", "axo_rt"], env=env).stdout.strip()
        verdict(
            flags.returncode == 0 and "-laxo_rt" in flags.stdout and version.startswith("2."),
            f"pkg-config --cflags --libs axo_rt: {flags.stdout.strip()} (version {version})",
            flags.stderr,
        )
        pc_prefix = sh([pkg_config, "--variable=prefix", "axo_rt"], env=env).stdout.strip()
        verdict(
            pc_prefix == prefix and pc_libdir == libdir,
            f"pkg-config prefix {pc_prefix} and libdir {pc_libdir}: the installed ones, written plainly",
        )
        # The README's examples, built and run by its own commands.
        env = clean_env(HOME=home)
        examples = os.path.join(tmp, "examples")
        os.mkdir(examples)
        readme.write_files(files, examples)
        for name in ("c", "fortran", "cmake"):
            p = readme.run(runs, name, examples, env)
            verdict(
                p.returncode == 0 and p.stdout.endswith(outputs[name]),
                f"the README's {name} example prints what the README says",
                p.stdout + p.stderr,
            )

        # user.c as prog.c, built by the README's C line and its CMake file.
        user = os.path.join(tmp, "user")
        os.mkdir(user)
        readme.write_files(files, user, only=("CMakeLists.txt",))
        shutil.copy(os.path.join(HERE, "user.c"), os.path.join(user, "prog.c"))
        for name, how in (("c", "pkg-config"), ("cmake", "CMake")):
            check_user(readme.run(runs, name, user, env), libdir, how)

        # A copied tree: pkg-config --define-prefix finds its libraries from the file's place.
        moved = os.path.join(tmp, "moved")
        shutil.copytree(prefix, moved, symlinks=True)
        moved_pc = os.path.join(moved, os.path.relpath(libdir, prefix), "pkgconfig")
        got = sh(
            [pkg_config, "--define-prefix", "--variable=libdir", "axo_rt"],
            env=clean_env(PKG_CONFIG_LIBDIR=moved_pc),
        ).stdout
        verdict(
            os.path.realpath(got.strip()) == os.path.realpath(os.path.dirname(moved_pc)),
            f"pkg-config --define-prefix points into a moved tree ({got.strip()})",
        )
    finally:
        if os.environ.get("AXO_KEEP_LAYOUT") is None:
            shutil.rmtree(tmp, ignore_errors=True)
    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
