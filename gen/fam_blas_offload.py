"""OpenMP-offload BLAS entry points (tables offload_*.tsv): exiting tail stubs
on the offload resolver, in the Fortran convention.  Form I gives the four
ILP64 spellings of routine r, form L the four LP64 ones:
axo_blas_<r>_omp_offload_<w>, the same with a trailing underscore, and both
in upper case.  Each spelling is an entry point of its own that looks up its
own name; the offload argument follows the routine's arguments, and nothing
else is appended."""

from grammar import FamilyDefaults
from offload import offload_entries

FAMILY = "blas_offload"
DIR = "blas"
TABLES = ("offload_*",)
DEFAULTS = FamilyDefaults(FAMILY)


def expand(row, table, prec):
    return offload_entries(row, table, FAMILY, "axo_blas", prec)
