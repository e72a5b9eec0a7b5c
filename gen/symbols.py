"""The resolvers and the symbols every emitter names, in one place: the
stub templates, the C++ entries, the manifest, the stand-ins and the
core's first-call paths (resolvers.inc, included by core/stub_first.S)."""

# resolver -> (the exported resolver it calls, the stand-in group that
# answers its names)
RESOLVERS = {
    "general": ("axo_sdl_load_function", "general"),
    "sycl": ("axo_sdl_load_sycl_function", "sycl"),
    "cdft": ("axo_sdl_load_cdft_function", "cdft"),
    "cdft_core": ("axo_sdl_load_cdft_core_function", "cdft"),
}
GROUPS = tuple(dict.fromkeys(g for _, g in RESOLVERS.values()))

# The two slots of a width switch, by width.
SWITCH_SLOT = {"lp64": "_lp", "ilp64": "_ilp"}


def slot(primary):
    """The entry slot of the entry point whose first name is primary."""
    return "axo_slot_" + primary


def switch_slots(primary):
    return {w: slot(primary) + suffix for w, suffix in SWITCH_SLOT.items()}


def first_call(resolver):
    """The stubs' shared first-call path of a resolver (core/stub_first.S)."""
    return "axo_stub_first_" + resolver


def thunk(resolver):
    """The hidden entry that C++ entries hand axo_first_call for a resolver."""
    return "axo_resolve_" + resolver


def standin_group(resolver):
    return RESOLVERS[resolver][1]


def resolvers_inc():
    return "# First-call paths, one per resolver (generated).\n" + "".join(
        "\tFIRST\t%s, %s\n" % (r, fn) for r, (fn, _) in RESOLVERS.items()
    )
