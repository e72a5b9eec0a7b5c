"""C++ entries: by-reference adapters, mode brackets and width switches.

An adapter reads the arguments its signature takes by reference (&X), then
calls its routine with the values, in the places the calling convention
gives the routine's own argument list: a tail call when the routine needs no
more stack words than the caller passed, else a call and return.  Its
routine is the one in its slot, or (extra "via") the exported entry of that
name, called through the dynamic symbol lookup.  A bracket sets the mode
through the family's setter (called by its exported name), calls the routine
and sets the previous mode back.  A width switch keeps its unit's copy of the
interface layer code and, by its bit 0, takes one of its two slots and hands
its interface-width integers on at 32 or at 64 bits.  All share the
first-call protocol of the stubs (core/first_call.h) and end in the stubs'
own failure endings when the slot stays empty.
"""

from templates import ending, slot_symbol

CTYPE = {
    "p": "void *", "hres": "void *", "hres.c": "void *", "hres.z": "void *", "off": "uint64_t",
    "i32": "int32_t", "u32": "uint32_t", "s32": "int32_t", "i64": "int64_t", "len": "uint32_t",
    "s8": "int8_t", "u8": "uint8_t", "s16": "int16_t", "u16": "uint16_t",
    "f": "float", "d": "double", "c": "axo_cfloat", "z": "axo_cdouble", "desc": "axo_desc12",
    "mode": "uint64_t", "n": "int64_t",
}
RESULT = {"none": "void", "int": "int64_t", "real": "double", "u32": "uint32_t", "s32": "int32_t"}
RESOLVER = {"general": "axo_sdl_load_function", "sycl": "axo_sdl_load_sycl_function",
            "cdft": "axo_sdl_load_cdft_function", "cdft_core": "axo_sdl_load_cdft_core_function"}
WIDE = {"lp64": "int32_t", "ilp64": "int64_t"}


def switch_slots(e):
    return [slot_symbol(e.primary) + "_lp", slot_symbol(e.primary) + "_ilp"]


def unit_copy(e):
    return "axo_iface_" + e.extra["unit"]


def arguments(e, width=None):
    """Parameters, routine argument types and values; width fixes n (switch)."""
    params, types, values, mode = [], [], [], None
    for i, cls in enumerate(e.sig.args):
        ref = cls.startswith("&")
        base = (cls[1:] if ref else cls).rstrip("?")
        opt = cls.endswith("?")
        if cls.startswith("="):
            types.append("uint32_t")
            values.append(cls[1:])
            continue
        name = "a%d" % i
        params.append(("const void *" if ref else CTYPE[base]) + " " + name)
        if base == "mode":
            mode = ("axo_ref<int32_t>(%s)" if ref else "static_cast<int32_t>(%s)") % name
            continue
        ctype = WIDE[width] if base == "n" and width else CTYPE[base]
        types.append(ctype)
        if not ref:
            values.append("static_cast<%s>(%s)" % (ctype, name) if base == "n" and width else name)
            continue
        if base == "n" and not width:
            expr = "axo_ref_iw(%s, wide_)" % name
        else:
            expr = "axo_ref<%s>(%s)" % (ctype, name)
        values.append("(%s ? %s : %s{})" % (name, expr, ctype) if opt else expr)
    return params, types, values, mode


def call_through(e, rtype, slot, types, values, lines, indent="    "):
    """Resolve slot, end in the failure ending when empty, hand the call on."""
    lines += ["%svoid *fn_ = axo_entry_target(&%s, \"%s\", %s);" % (indent, slot, e.lookup, RESOLVER[e.resolver]),
              "%sif (__builtin_expect(fn_ == nullptr, 0))" % indent,
              "%s    return reinterpret_cast<%s (*)()>(%s)();" % (indent, rtype, ending(e))]
    return "reinterpret_cast<%s (*)(%s)>(fn_)(%s)" % (rtype, ", ".join(types), ", ".join(values))


def entry(e):
    sig = e.sig
    rtype = RESULT[sig.result]
    params, types, values, mode = arguments(e)
    wide = any(c.startswith("&") and c[1:].rstrip("?") == "n" for c in sig.args)
    ask = "    const bool wide_ = axo_determine_interface_layer() & 1;"
    body = []
    if e.impl == "switch":
        copy = unit_copy(e)
        body += ["    int32_t code_ = __atomic_load_n(&%s, __ATOMIC_RELAXED);" % copy,
                 "    if (code_ == -1) {",
                 "        code_ = axo_determine_interface_layer();",
                 "        __atomic_store_n(&%s, code_, __ATOMIC_RELAXED);" % copy,
                 "    }"]
        for cond, width, slot in (("if (code_ & 1) {", "ilp64", switch_slots(e)[1]),
                                  ("} else {", "lp64", switch_slots(e)[0])):
            _, t, v, _ = arguments(e, width)
            body.append("    " + cond)
            call = call_through(e, rtype, slot, t, v, body, "        ")
            body.append("        return %s;" % call)
        body.append("    }")
    elif e.extra.get("via"):
        if wide:
            body.append(ask)
        body.append("    return %s(%s);" % (e.extra["via"], ", ".join(values)))
    else:
        slot = slot_symbol(e.slot or e.primary)
        call = call_through(e, rtype, slot, types, values, body)
        if e.impl == "bracket":
            assert sig.result == "none", e.primary
            setter = e.extra["setter"]
            body += ["    int32_t mode_ = %s;" % mode,
                     "    int32_t prev_ = static_cast<int32_t>(%s(&mode_));" % setter]
            if wide:
                body.append(ask)
            body += ["    fn_ = __atomic_load_n(&%s, __ATOMIC_ACQUIRE);" % slot,
                     "    %s;" % call,
                     "    %s(&prev_);" % setter]
        else:
            if wide:
                body.append(ask)
            body.append("    return %s;" % call)
    plist = ", ".join(params) or "void"
    out = ["// %s: %s -> \"%s\"" % (e.table, ", ".join(e.names), e.lookup),
           "AXO_ENTRY %s %s(%s) {" % (rtype, e.primary, plist)]
    out += body + ["}"]
    for n in e.names[1:]:
        out.append("AXO_ENTRY %s %s(%s) __attribute__((alias(\"%s\")));" % (rtype, n, plist, e.primary))
    return out


def entries_file(fam, ents):
    mine = [e for e in ents if e.impl in ("adapter", "bracket", "switch")]
    out = ["// C++ entries of the %s family (generated)." % fam, '#include "entry.h"', ""]
    slots = set()
    for e in mine:
        if e.impl == "switch":
            slots.update(switch_slots(e))
        elif not e.extra.get("via"):
            slots.add(slot_symbol(e.slot or e.primary))
    out += ["extern \"C\" {"]
    out += ["extern void *%s __attribute__((visibility(\"hidden\")));" % s for s in sorted(slots)]
    # The setters and the entries an adapter hands on to are exported entries,
    # called by name so that the dynamic symbol lookup decides which.
    setters = sorted({e.extra["setter"] for e in mine if e.impl == "bracket"})
    out += ["__attribute__((visibility(\"default\"))) int64_t %s(const void *);" % s for s in setters]
    targets = {}
    for e in mine:
        if e.extra.get("via"):
            _, types, _, _ = arguments(e)
            targets[e.extra["via"]] = "__attribute__((visibility(\"default\"))) %s %s(%s);" % (
                RESULT[e.sig.result], e.extra["via"], ", ".join(types) or "void")
    out += [targets[k] for k in sorted(targets)]
    out += ["static int32_t %s = -1;" % c for c in sorted({unit_copy(e) for e in mine if e.impl == "switch"})]
    out += ["", "#define AXO_ENTRY __attribute__((visibility(\"default\")))", ""]
    for e in mine:
        out += entry(e) + [""]
    out += ["}", ""]
    return "\n".join(out)
