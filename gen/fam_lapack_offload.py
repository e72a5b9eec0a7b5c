"""OpenMP-offload LAPACK entry points (tables offload_*.tsv): exiting tail
stubs on the offload resolver, result kind none.  A row's routine is the stem
(cpotrf); forms I and L give the four ILP64 and the four LP64 spellings
axo_lapack_<stem>_omp_offload_<w>, with a trailing underscore, and both in
upper case, each an entry point of its own looking up its own name, with the
offload argument last."""

from grammar import FamilyDefaults
from offload import offload_entries

FAMILY = "lapack_offload"
DIR = "lapack"
TABLES = ("offload_*",)
DEFAULTS = FamilyDefaults(FAMILY)


def expand(row, table, prec):
    return offload_entries(row, table, FAMILY, "axo_lapack", prec)
