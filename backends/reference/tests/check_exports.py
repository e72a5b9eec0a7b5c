#!/usr/bin/env python3
"""Checks the names the reference base set exports.

    check_exports.py MANIFEST OUT_DIR BLAS LAPACK LAPACKE [TMGLIB] [FFTW3 ...] [--wide LIB ...]

Every interface layer exports exactly the looked-up names of the manifest's
'general' rows outside the service family whose reference routine is
installed, nothing else, and links against no reference library; the ILP64
layers leave out the FFTW3 Fortran subroutines (the system's read 4-byte
integers) and keep the FFTW3 C functions; the core exports exactly the
looked-up names of the service entries and FFTW3's allocation pairs, which
no layer exports; the threading layers export nothing.

libref_process.so, first in every namespace of reference libraries, links
against nothing and defines every function of the C library's heap, streams
and threads, and exit, that a library of those namespaces imports: the
reference libraries (the plain ones, and the 64-bit ones after --wide) and
every library they need but the C library itself.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "gen"))
import backends  # noqa: E402
import manifest as mf  # noqa: E402

_BACKENDS = backends.load(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
IFACE = tuple(backends.by_code(_BACKENDS, "interface"))
THIN = tuple(backends.by_code(_BACKENDS, "threading"))
PRESENT = (
    "DGEMM",
    "DGEMM_64",
    "DGESV",
    "DGESV_64",
    "ZDOTC",
    "CDOTU_64",
    "ZLADIV",
    "CLATM2_64",
    "DLATMS",
    "cblas_dgemm",
    "cblas_dgemm_64",
    "cblas_cdotc_sub",
    "cblas_zgemm",
    "cblas_sdot_64",
    "LAPACKE_dgesv",
    "LAPACKE_dgesv_64",
    "LAPACKE_dgesv_work",
    "LAPACKE_dgesv_work_64",
    "LAPACKE_zheev",
    "LAPACKE_sgels_64",
    "SGEQRF",
    "ZHEEVD_64",
)
ABSENT = (
    "DGEMM_BATCH",
    "DGEMM_BATCH_64",
    "CDOTCI",
    "DGETRF_BATCH",
    "cblas_dgemm_batch",
    "AXO_GET_MAX_THREADS",
    "AXO_SET_EXIT_HANDLER",
    "XERBLA",
    "LSAME",
    "DSECND",
    "dgemm_",
    "dgemm",
    "cblas_dgemm_64_",
)


def defined(path):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", "-P", path], check=True, capture_output=True, text=True
    ).stdout
    return {line.split()[0].split("@")[0] for line in out.splitlines() if line.strip()}


# What libref_process.so must hand on to the process when a library of the
# namespaces imports it.
HEAP = {
    "malloc",
    "free",
    "calloc",
    "realloc",
    "memalign",
    "posix_memalign",
    "aligned_alloc",
    "valloc",
    "pvalloc",
    "malloc_usable_size",
}
STREAMS = {
    "stdin",
    "stdout",
    "stderr",
    "fopen",
    "fopen64",
    "fdopen",
    "freopen",
    "freopen64",
    "fclose",
    "fcloseall",
    "fflush",
    "fflush_unlocked",
    "fread",
    "fread_unlocked",
    "fwrite",
    "fwrite_unlocked",
    "fgets",
    "fgets_unlocked",
    "fgetc",
    "fgetc_unlocked",
    "getc",
    "getc_unlocked",
    "getchar",
    "getchar_unlocked",
    "fputc",
    "fputc_unlocked",
    "putc",
    "putc_unlocked",
    "putchar",
    "putchar_unlocked",
    "fputs",
    "fputs_unlocked",
    "puts",
    "putw",
    "getw",
    "ungetc",
    "fgetwc",
    "getwc",
    "getwchar",
    "fputwc",
    "putwc",
    "putwchar",
    "fgetws",
    "fputws",
    "ungetwc",
    "fseek",
    "fseeko",
    "fseeko64",
    "ftell",
    "ftello",
    "ftello64",
    "rewind",
    "fgetpos",
    "fgetpos64",
    "fsetpos",
    "fsetpos64",
    "feof",
    "feof_unlocked",
    "ferror",
    "ferror_unlocked",
    "clearerr",
    "clearerr_unlocked",
    "fileno",
    "fileno_unlocked",
    "setbuf",
    "setbuffer",
    "setlinebuf",
    "setvbuf",
    "fwide",
    "flockfile",
    "ftrylockfile",
    "funlockfile",
    "tmpfile",
    "tmpfile64",
    "popen",
    "pclose",
    "fmemopen",
    "open_memstream",
    "fopencookie",
    "getline",
    "getdelim",
    "__getdelim",
    "printf",
    "fprintf",
    "vprintf",
    "vfprintf",
    "dprintf",
    "vdprintf",
    "__printf_chk",
    "__fprintf_chk",
    "__vprintf_chk",
    "__vfprintf_chk",
    "__dprintf_chk",
    "wprintf",
    "fwprintf",
    "vwprintf",
    "vfwprintf",
    "scanf",
    "fscanf",
    "vscanf",
    "vfscanf",
    "__isoc99_scanf",
    "__isoc99_fscanf",
    "__isoc99_vscanf",
    "__isoc99_vfscanf",
    "wscanf",
    "fwscanf",
    "perror",
    "psignal",
    "__overflow",
    "__uflow",
    "_IO_putc",
    "_IO_getc",
    "__fgets_chk",
    "__fread_chk",
    "__fgets_unlocked_chk",
    "__fread_unlocked_chk",
}
THREAD_PREFIXES = ("pthread_", "__pthread_", "sem_", "thrd_", "mtx_", "cnd_", "tss_")
ENDING = {"exit"}


def shared_with_process(name):
    return name in HEAP or name in STREAMS or name in ENDING or name.startswith(THREAD_PREFIXES)


def c_library_imports(path):
    """Names path takes from the C library (by their GLIBC versions)."""
    out = subprocess.run(
        ["nm", "-D", "--undefined-only", path], check=True, capture_output=True, text=True
    ).stdout
    return {w.split("@")[0] for line in out.splitlines() for w in line.split()[-1:] if "@GLIBC_2" in w}


def namespace_libraries(libs):
    """libs and every library they need, by path, but the C library and the dynamic linker."""
    found = set(os.path.realpath(p) for p in libs)
    for lib in libs:
        out = subprocess.run(["ldd", lib], check=True, capture_output=True, text=True).stdout
        for path in re.findall(r"=> (/\S+)", out):
            if not re.search(r"/(libc\.so|ld-linux)", path):
                found.add(os.path.realpath(path))
    return sorted(found)


def needed(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def main():
    manifest, out, reference = sys.argv[1], sys.argv[2], sys.argv[3:]
    wide_libs = []
    if "--wide" in reference:
        at = reference.index("--wide")
        reference, wide_libs = reference[:at], reference[at + 1 :]
    rows = [r for r in mf.load(manifest) if r["resolver"] == "general" and r["kind"] != "data"]
    core_fft = {"fftw_malloc", "fftw_free", "fftwf_malloc", "fftwf_free"}
    services = {r["lookup"] for r in rows if r["family"] == "service"} | core_fft
    lookups = {r["lookup"] for r in rows if r["family"] != "service"} - core_fft
    fortran_fft = {r["lookup"] for r in rows if r["family"] == "fft" and r["form"] == "WF"}

    # Plain names the 32-bit reference libraries serve, found independently.
    routines = set()
    for path in reference:
        routines |= defined(path)
    expected = set()
    for name in lookups:
        if name.endswith("_64"):
            continue
        sym = name.lower() + "_" if re.fullmatch(r"[A-Z][A-Z0-9_]*", name) else name
        if sym in routines:
            expected.add(name)

    fft = any(n.startswith("fftw") for n in expected)
    present, absent_wide = list(PRESENT), []
    if fft:
        present += ["fftw_plan_dft_1d", "fftwf_execute", "fftw_init_threads", "fftwf_plan_with_nthreads"]
        absent_wide = ["dfftw_plan_dft_1d_", "sfftw_execute_", "dfftw_init_threads_"]
    results = []

    def verdict(ok, what):
        results.append(ok)
        print(("ok: " if ok else "FAILED: ") + what)

    sets = {}
    for layer in IFACE:
        path = os.path.join(out, layer)
        names = defined(path)
        sets[layer] = names
        plain = {n for n in names if not (n.endswith("_64") and n[:-3] in lookups)}
        wide = "ilp64" in layer
        want = expected - fortran_fft if wide else expected
        absent = ABSENT + tuple(absent_wide if wide else ())
        verdict(
            names <= lookups,
            f"{layer} exports only looked-up names " f"(others: {sorted(names - lookups)[:5]})",
        )
        verdict(
            plain == want,
            f"{layer} serves every plain name the reference libraries have "
            f"(missing {sorted(want - plain)[:5]}, extra {sorted(plain - want)[:5]})",
        )
        verdict(
            all(n in names for n in present) and not any(n in names for n in absent),
            f"{layer}: samples present {[n for n in present if n not in names]} missing, "
            f"absent ones exported: {[n for n in absent if n in names]}",
        )
        libs = needed(path)
        verdict(
            not any(k in n for n in libs for k in ("blas", "lapack", "fftw", "axo")),
            f"{layer} is linked against no reference library nor the dispatcher ({libs})",
        )
    lp64 = {k: v for k, v in sets.items() if "ilp64" not in k}
    ilp64 = {k: v for k, v in sets.items() if "ilp64" in k}
    verdict(
        len({frozenset(s) for s in lp64.values()}) == 1
        and len({frozenset(s) for s in ilp64.values()}) == 1
        and all(s == next(iter(lp64.values())) - fortran_fft for s in ilp64.values()),
        "the LP64 layers export one set, the ILP64 layers the same less the FFTW3 Fortran names",
    )
    core = defined(os.path.join(out, backends.single(_BACKENDS, "core")))
    verdict(
        core == services,
        f"libaxo_core.so.2 exports every service lookup and FFTW3's allocation pairs, "
        f"nothing else (missing {sorted(services - core)[:5]}, extra {sorted(core - services)[:5]})",
    )
    first = os.path.join(out, "libref_process.so")
    verdict(not needed(first), f"libref_process.so links against nothing ({needed(first)})")
    handed = defined(first)
    for lib in namespace_libraries(reference + wide_libs):
        missing = sorted(n for n in c_library_imports(lib) if shared_with_process(n) and n not in handed)
        verdict(
            not missing,
            f"libref_process.so hands on what {os.path.basename(lib)} takes of the C library's "
            f"heap, streams, threads and exit (missing {missing[:8]})",
        )
    for layer in THIN:
        verdict(not defined(os.path.join(out, layer)), f"{layer} exports nothing")

    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
