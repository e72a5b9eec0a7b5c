"""C++ entries: the mode brackets and the by-reference adapters that call
and return (the adapters and width switches that end in a jump are
assembly, templates.py).

An adapter reads the arguments its signature takes by reference (&X), then
calls its routine with the values, in the places the calling convention
gives the routine's own argument list.  Its routine is the one in its slot,
or (extra "via") the exported entry of that name, called through the dynamic
symbol lookup.  A bracket sets the mode through the family's setter (called
by its exported name), calls the routine and sets the previous mode back.
All share the first-call protocol of the stubs (core/first_call.h) and end
in the stubs' own failure endings when the slot stays empty.

The first call is a cold function of its own, which the entry reaches by a
jump with its arguments untouched, so that the resolved path carries
nothing of it; an n of the interface width is read at the width of the
loader's code, fixed once any slot holds an address.
"""

from grammar import CXX_IMPLS
from templates import assembled, ending, slot_symbol

CTYPE = {
    "p": "void *", "hres": "void *", "hres.c": "void *", "hres.z": "void *", "off": "uint64_t",
    "i32": "int32_t", "u32": "uint32_t", "s32": "int32_t", "i64": "int64_t", "len": "uint32_t",
    "s8": "int8_t", "u8": "uint8_t", "s16": "int16_t", "u16": "uint16_t",
    "f": "float", "d": "double", "c": "axo_cfloat", "z": "axo_cdouble", "desc": "axo_desc12",
    "mode": "uint64_t", "n": "int64_t",
}
RESULT = {"none": "void", "int": "int64_t", "real": "double", "u32": "uint32_t", "s32": "int32_t"}
RESOLVER = {"general": "axo_resolve_general", "sycl": "axo_resolve_sycl",
            "cdft": "axo_resolve_cdft", "cdft_core": "axo_resolve_cdft_core"}


FLOATING = ("f", "d", "c", "z")


def arguments(e, src=""):
    """Parameters and their names, the routine's argument types and values,
    the reads of & arguments (local declarations, floating ones first) and
    the mode; src prefixes every use of a parameter."""
    params, names, types, values, reads, mode = [], [], [], [], [], None
    for i, cls in enumerate(e.sig.args):
        ref = cls.startswith("&")
        base = (cls[1:] if ref else cls).rstrip("?")
        opt = cls.endswith("?")
        if cls.startswith("="):
            types.append("uint32_t")
            values.append(cls[1:])
            continue
        name = "a%d" % i
        use = src + name
        params.append(("const void *" if ref else CTYPE[base]) + " " + name)
        names.append(name)
        if base == "mode":
            mode = ("axo_ref<int32_t>(%s)" if ref else "static_cast<int32_t>(%s)") % name
            continue
        ctype = CTYPE[base]
        types.append(ctype)
        if not ref:
            values.append(use)
            continue
        if base == "n":
            expr = "axo_ref_iw(%s, wide_)" % use
        else:
            expr = "axo_ref<%s>(%s)" % (ctype, use)
        if opt:
            expr = "(%s ? %s : %s{})" % (use, expr, ctype)
        reads.append((base in FLOATING, "const %s v%d = %s;" % (ctype, i, expr)))
        values.append("v%d" % i)
    # Floating reads first: their addresses are free again before the
    # integer values take the argument registers.
    reads = [r for f, r in reads if f] + [r for f, r in reads if not f]
    return params, names, types, values, reads, mode


def fn_call(rtype, fn, types, values):
    return "reinterpret_cast<%s (*)(%s)>(%s)(%s)" % (rtype, ", ".join(types), fn, ", ".join(values))


def fail(e, rtype):
    return "return reinterpret_cast<%s (*)()>(%s)();" % (rtype, ending(e))


def first_name(e):
    return "axo_first_" + e.primary


def cold(e, rtype, params, body):
    """The entry's first-call path: a function of its own, out of the way of
    the resolved path, which reaches it by a jump with the arguments as they
    came."""
    return (["static __attribute__((noinline, cold)) %s %s(%s) {" % (rtype, first_name(e), ", ".join(params) or "void")]
            + body + ["}"])


def to_first(e, names):
    return "return %s(%s);" % (first_name(e), ", ".join(names))


def mode_param(e):
    return next("a%d" % i for i, c in enumerate(e.sig.args) if c.lstrip("&") == "mode")


def is_wide(e):
    return any(c.startswith("&") and c[1:].rstrip("?") == "n" for c in e.sig.args)


def indent(lines, ind):
    return [ind + l for l in lines]


def slot_entry(e, rtype, params, names, mode):
    """Adapter or bracket through its slot.  The resolved path reads the slot
    and, for an n of the interface width, the loader's code (fixed once any
    slot holds an address); the first call goes out of line."""
    slot = slot_symbol(e.slot or e.primary)

    def forward(code):
        if e.impl != "bracket":
            _, _, types, values, reads, _ = arguments(e)
            return (["const bool wide_ = %s & 1;" % code] if is_wide(e) else []) + reads + \
                ["return %s;" % fn_call(rtype, "fn_", types, values)]
        assert e.sig.result == "none", e.primary
        setter = e.extra["setter"]
        # The arguments wait in the frame across the setter's call (a store
        # and a load each, where a callee-saved register costs four).
        kept = [(p, n) for p, n in zip(params, names) if n != mode_param(e)]
        _, _, types, values, reads, _ = arguments(e, src="k_." if kept else "")
        out = []
        if kept:
            out.append("struct { %s; } k_ = {%s};" % ("; ".join(p for p, _ in kept), ", ".join(n for _, n in kept)))
        out += ["int32_t mode_ = %s;" % mode,
                "int32_t prev_ = static_cast<int32_t>(%s(&mode_));" % setter]
        if kept:
            out.append("axo_in_frame(k_);")
        out += (["const bool wide_ = %s & 1;" % code] if is_wide(e) else []) + reads
        return out + ["fn_ = axo_slot_read(&%s);" % slot,
                      "%s;" % fn_call(rtype, "fn_", types, values),
                      "%s(&prev_);" % setter]

    slow = ["void *fn_ = axo_first_call(&%s, \"%s\", %s);" % (slot, e.lookup, RESOLVER[e.resolver]),
            "if (__builtin_expect(fn_ == nullptr, 0))", "    " + fail(e, rtype)] + forward("axo_determine_interface_layer()")
    fast = ["void *fn_ = axo_slot_read(&%s);" % slot,
            "if (__builtin_expect(fn_ == nullptr, 0))", "    " + to_first(e, names)] + forward("axo_interface_code()")
    return cold(e, rtype, params, indent(slow, "    ")), indent(fast, "    ")


def entry(e):
    sig = e.sig
    rtype = RESULT[sig.result]
    params, names, types, values, reads, mode = arguments(e)
    first = []
    if e.extra.get("via"):
        # Hands on to an exported entry, which resolves for itself.
        body = (["    const bool wide_ = axo_determine_interface_layer() & 1;"] if is_wide(e) else []) + \
            indent(reads, "    ") + ["    return %s(%s);" % (e.extra["via"], ", ".join(values))]
    else:
        first, body = slot_entry(e, rtype, params, names, mode)
    plist = ", ".join(params) or "void"
    out = first + ["// %s: %s -> \"%s\"" % (e.table, ", ".join(e.names), e.lookup),
                   "AXO_ENTRY %s %s(%s) {" % (rtype, e.primary, plist)]
    out += body + ["}"]
    for n in e.names[1:]:
        out.append("AXO_ENTRY %s %s(%s) __attribute__((alias(\"%s\")));" % (rtype, n, plist, e.primary))
    return out


def entries_file(fam, ents):
    mine = [e for e in ents if e.impl in CXX_IMPLS and not assembled(e)]
    out = ["// C++ entries of the %s family (generated)." % fam, '#include "entry.h"', ""]
    slots = {slot_symbol(e.slot or e.primary) for e in mine if not e.extra.get("via")}
    out += ["extern \"C\" {"]
    out += ["extern void *%s __attribute__((visibility(\"hidden\")));" % s for s in sorted(slots)]
    # The setters and the entries an adapter hands on to are exported entries,
    # called by name so that the dynamic symbol lookup decides which.
    setters = sorted({e.extra["setter"] for e in mine if e.impl == "bracket"})
    out += ["__attribute__((visibility(\"default\"))) int64_t %s(const void *);" % s for s in setters]
    targets = {}
    for e in mine:
        if e.extra.get("via"):
            _, _, types, _, _, _ = arguments(e)
            targets[e.extra["via"]] = "__attribute__((visibility(\"default\"))) %s %s(%s);" % (
                RESULT[e.sig.result], e.extra["via"], ", ".join(types) or "void")
    out += [targets[k] for k in sorted(targets)]
    out += ["", "#define AXO_ENTRY __attribute__((visibility(\"default\")))", ""]
    for e in mine:
        out += entry(e) + [""]
    out += ["}", ""]
    return "\n".join(out)
