#!/usr/bin/env python3
"""Checks the names the reference base set exports.

    check_exports.py MANIFEST OUT_DIR BLAS LAPACK LAPACKE [TMGLIB] [FFTW3 ...]

Every interface layer exports exactly the looked-up names of the manifest's
'general' rows outside the service family whose reference routine is
installed, nothing else, and links against no reference library; the ILP64
layers leave out the FFTW3 Fortran subroutines (the system's read 4-byte
integers) and keep the FFTW3 C functions; the core exports exactly the
looked-up names of the service entries and FFTW3's allocation pairs, which
no layer exports; the threading layers export nothing.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "gen"))
import manifest as mf  # noqa: E402

IFACE = ("libaxo_vexil_lp64.so.2", "libaxo_vexil_ilp64.so.2", "libaxo_gf_lp64.so.2", "libaxo_gf_ilp64.so.2")
THIN = ("libaxo_vexil_thread.so.2", "libaxo_sequential.so.2",
        "libaxo_pgi_thread.so.2", "libaxo_gnu_thread.so.2", "libaxo_rtq_thread.so.2")
PRESENT = ("DGEMM", "DGEMM_64", "DGESV", "DGESV_64", "ZDOTC", "CDOTU_64", "ZLADIV", "CLATM2_64",
           "DLATMS", "cblas_dgemm", "cblas_dgemm_64", "cblas_cdotc_sub", "cblas_zgemm", "cblas_sdot_64",
           "LAPACKE_dgesv", "LAPACKE_dgesv_64", "LAPACKE_dgesv_work", "LAPACKE_dgesv_work_64",
           "LAPACKE_zheev", "LAPACKE_sgels_64", "SGEQRF", "ZHEEVD_64")
ABSENT = ("DGEMM_BATCH", "DGEMM_BATCH_64", "CDOTCI", "DGETRF_BATCH", "cblas_dgemm_batch",
          "AXO_GET_MAX_THREADS", "AXO_SET_EXIT_HANDLER", "XERBLA", "LSAME", "DSECND",
          "dgemm_", "dgemm", "cblas_dgemm_64_")


def defined(path):
    out = subprocess.run(["nm", "-D", "--defined-only", "-P", path], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[0].split("@")[0] for line in out.splitlines() if line.strip()}


def needed(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def main():
    manifest, out, reference = sys.argv[1], sys.argv[2], sys.argv[3:]
    rows = [r for r in mf.load(manifest) if r["resolver"] == "general" and r["impl"] != "data"]
    core_fft = {"fftw_malloc", "fftw_free", "fftwf_malloc", "fftwf_free"}
    services = {r["lookup"] for r in rows if r["family"] == "service"} | core_fft
    lookups = {r["lookup"] for r in rows if r["family"] != "service"} - core_fft
    fortran_fft = {r["lookup"] for r in rows if r["table"] == "fftw_fortran"}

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
        verdict(names <= lookups, f"{layer} exports only looked-up names "
                f"(others: {sorted(names - lookups)[:5]})")
        verdict(plain == want, f"{layer} serves every plain name the reference libraries have "
                f"(missing {sorted(want - plain)[:5]}, extra {sorted(plain - want)[:5]})")
        verdict(all(n in names for n in present) and not any(n in names for n in absent),
                f"{layer}: samples present {[n for n in present if n not in names]} missing, "
                f"absent ones exported: {[n for n in absent if n in names]}")
        libs = needed(path)
        verdict(not any(k in n for n in libs for k in ("blas", "lapack", "fftw", "axo")),
                f"{layer} is linked against no reference library nor the dispatcher ({libs})")
    lp64 = {k: v for k, v in sets.items() if "ilp64" not in k}
    ilp64 = {k: v for k, v in sets.items() if "ilp64" in k}
    verdict(len({frozenset(s) for s in lp64.values()}) == 1 and len({frozenset(s) for s in ilp64.values()}) == 1
            and all(s == next(iter(lp64.values())) - fortran_fft for s in ilp64.values()),
            "the LP64 layers export one set, the ILP64 layers the same less the FFTW3 Fortran names")
    core = defined(os.path.join(out, "libaxo_core.so.2"))
    verdict(core == services, f"libaxo_core.so.2 exports every service lookup and FFTW3's allocation pairs, "
            f"nothing else (missing {sorted(services - core)[:5]}, extra {sorted(core - services)[:5]})")
    for layer in THIN:
        verdict(not defined(os.path.join(out, layer)), f"{layer} exports nothing")

    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
