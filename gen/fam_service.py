"""Service entry points of the core: exiting tail stubs on the general
resolver, each looking up the first name of its alias set."""

from grammar import FamilyDefaults, entry

FAMILY = "service"
DIR = "core"
TABLES = ("service",)
DEFAULTS = FamilyDefaults(FAMILY)
# The exit-handler setter keeps its argument before anything else happens.
STORES = {"AXO_SET_EXIT_HANDLER": "custom_exit"}


def expand(row, table, prec):
    names = [row["routine"]] + [n for n in row["names"].split(",") if n]
    return [entry(row, table, FAMILY, names, names[0], store=STORES.get(names[0]))]
