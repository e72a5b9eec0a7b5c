"""Fourier transform entry points: DFTI, distributed-memory DFTI and FFTW3.

Generated entry points are call-and-return stubs, exiting unless their row
says silent (the distributed-memory ones), that look up their first name (or
the name in the lookup cell, for a row of one form).  The
variadic forwarders and the typed allocation functions are written in
fft/*.cpp (kind hand), and the exported objects are defined there (kind
data); their rows only export the names.  A form token is an alias-set
pattern of routine R (r: R in lower case, U: in upper case):

  C      R
  F5     R, R_, r, r_, r__                  (Fortran DFTI)
  CPU    r_cpu                              (host compute DFTI)
  OMP    axo_r_omp_offload: offload resolver, the offload argument last
  DM5    R, U, U_, r, r_                    (distributed-memory DFTI)
  DM6    DM5 and r__
  CDFT   axo_cdft_R: cluster-FFT-core resolver, the routine's 64-bit result
  W      fftw_R and fftwf_R                 (precisions d and s)
  WF     dfftw_R_ and sfftw_R_
  VCPU VDEV VIMPL
         dfftw_R_V_ and sfftw_R_V_ for V = cpu, omp_offload, omp_offload_impl;
         a planner (R = plan_...) once per width, as dfftw_R_V_ilp64_ and
         dfftw_R_V_lp64_; VDEV and VIMPL take the offload argument last
"""

from grammar import FamilyDefaults, entry, need

FAMILY = "fft"
DIR = "fft"
TABLES = ("*",)
DEFAULTS = FamilyDefaults(FAMILY)
VARIANTS = {"VCPU": "cpu", "VDEV": "omp_offload", "VIMPL": "omp_offload_impl"}


def with_off(row):
    return dict(row, sig=row["sig"] + " off")


def spellings(row, form):
    """(row, names, precision, width, resolver) of each entry point of a form."""
    r, res = row["routine"], row["resolver"]
    low, up = r.lower(), r.upper()
    one = {
        "C": (row, [r], res),
        "F5": (row, [r, r + "_", low, low + "_", low + "__"], res),
        "CPU": (row, [low + "_cpu"], res),
        "OMP": (with_off(row), ["axo_%s_omp_offload" % low], "sycl"),
        "DM5": (row, [r, up, up + "_", low, low + "_"], res),
        "DM6": (row, [r, up, up + "_", low, low + "_", low + "__"], res),
        "CDFT": (dict(row, sig="int:" + row["sig"].partition(":")[2]), ["axo_cdft_" + r], "cdft_core"),
    }
    if form in one:
        made, names, resolver = one[form]
        return [(made, names, "", "", resolver)]
    if form == "W":
        return [(row, ["fftw_" + r], "d", "", res), (row, ["fftwf_" + r], "s", "", res)]
    if form == "WF":
        return [(row, [p + "fftw_" + r + "_"], p, "", res) for p in "ds"]
    if form in VARIANTS:
        made = row if form == "VCPU" else with_off(row)
        widths = ("ilp64", "lp64") if r.startswith("plan_") else ("",)
        return [
            (made, ["%sfftw_%s_%s_%s" % (p, r, VARIANTS[form], w + "_" if w else "")], p, w, res)
            for p in "ds"
            for w in widths
        ]
    return None


def expand(row, table, prec):
    forms = row["forms"].split()
    own = row["lookup"] in ("", "own")
    need(own or len(forms) == 1, row["where"], "a lookup cell needs a row of one form")
    out = []
    for form in forms:
        made = spellings(row, form)
        need(made is not None, row["where"], "form %r" % form)
        for r, names, p, width, resolver in made:
            look = names[0] if own else row["lookup"]
            out.append(entry(r, table, FAMILY, names, look, p, form, width, resolver=resolver))
    return out
