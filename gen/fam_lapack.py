"""Fortran LAPACK entry points: silent stubs on the general resolver.  Form F
is the entry point, F64 its ILP64 twin; four names each, and each looks up
its upper-case name."""

from grammar import entry, with_prec

FAMILY = "lapack"
DIR = "lapack"
TABLES = (
    "utility", "d_bidiagonal_band", "d_general", "d_extensions",
    "d_generalized_tridiagonal_hessenberg", "d_aux_dla_to_dladiv", "d_aux_dlae2_to_dlamtsqr",
    "d_aux_dlaneg_to_dlaqz4", "d_aux_dlar1v_to_dlasyf_rook", "d_aux_dlat2s_to_dlauum",
    "d_orthogonal", "d_positive_definite", "d_symmetric_band_packed_tridiagonal",
    "d_symmetric_drivers", "d_symmetric_factor_solve", "d_triangular",
)
DEFAULTS = {"policy": "silent", "resolver": "general", "forms": "F F64"}


def expand(row, table, prec):
    r = with_prec(row["routine"], prec)
    out = []
    for form in row["forms"].split():
        u = r + ("_64" if form == "F64" else "")
        low = u.lower()
        out.append(entry(row, table, FAMILY, [u, low, low + "_", "axo_lapack__" + low + "_"], u,
                         prec, form, "ilp64" if form == "F64" else "lp64"))
    return out
