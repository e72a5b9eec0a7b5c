"""C++ entries: by-reference adapters and mode brackets.

An adapter reads the arguments its signature takes by reference (&X), then
calls its routine with the values, in the places the calling convention
gives the routine's own argument list: a tail call when the routine needs no
more stack words than the caller passed, else a call and return.  A bracket
sets the mode through the family's setter (called by its exported name),
calls the routine and sets the previous mode back.  Both share the first-call
protocol of the stubs (core/first_call.h) and end in the stubs' own failure
endings when the slot stays empty.
"""

from templates import ending, slot_symbol

CTYPE = {
    "p": "void *", "hres": "void *", "hres.c": "void *", "hres.z": "void *", "off": "uint64_t",
    "i32": "int32_t", "u32": "uint32_t", "s32": "int32_t", "i64": "int64_t", "len": "uint32_t",
    "s8": "int8_t", "u8": "uint8_t", "s16": "int16_t", "u16": "uint16_t",
    "f": "float", "d": "double", "c": "axo_cfloat", "z": "axo_cdouble", "desc": "axo_desc12",
    "mode": "uint64_t",
}
RESULT = {"none": "void", "int": "int64_t", "real": "double", "u32": "uint32_t", "s32": "int32_t"}
RESOLVER = {"general": "axo_sdl_load_function", "sycl": "axo_sdl_load_sycl_function",
            "cdft": "axo_sdl_load_cdft_function", "cdft_core": "axo_sdl_load_cdft_core_function"}


def read(cls, arg):
    """The expression that reads a by-reference argument."""
    opt = cls.endswith("?")
    base = cls[1:].rstrip("?")
    if base == "n":
        expr = "axo_ref_iw(%s, wide_)" % arg
    else:
        expr = "axo_ref<%s>(%s)" % (CTYPE[base], arg)
    return "(%s ? %s : %s{})" % (arg, expr, CTYPE[base] if base != "n" else "int64_t") if opt else expr


def entry(e):
    sig = e.sig
    params, values, mode = [], [], None
    for i, cls in enumerate(sig.args):
        if cls.startswith("="):
            values.append(cls[1:])
            continue
        name = "a%d" % i
        ref = cls.startswith("&")
        params.append(("const void *" if ref else CTYPE[cls]) + " " + name)
        if cls.lstrip("&") == "mode":
            mode = ("axo_ref<int32_t>(%s)" if ref else "static_cast<int32_t>(%s)") % name
        else:
            values.append(read(cls, name) if ref else name)
    routine = [a.cls for a in e.plan.args]
    rtype = RESULT[sig.result]
    slot = slot_symbol(e.slot or e.primary)
    wide = any(c.lstrip("&").rstrip("?") == "n" and c.startswith("&") for c in sig.args)
    fn = "reinterpret_cast<%s (*)(%s)>(fn_)" % (rtype, ", ".join(
        "int64_t" if c == "n" else CTYPE.get(c, "uint32_t" if c.startswith("=") else "void *")
        for c in routine))
    body = ["    void *fn_ = axo_entry_target(&%s, \"%s\", %s);" % (slot, e.lookup, RESOLVER[e.resolver]),
            "    if (__builtin_expect(fn_ == nullptr, 0))",
            "        return reinterpret_cast<%s (*)()>(%s)();" % (rtype, ending(e))]
    call = "%s(%s)" % (fn, ", ".join(values))
    if e.impl == "bracket":
        assert sig.result == "none", e.primary
        setter = e.extra["setter"]
        body += ["    int32_t mode_ = %s;" % mode,
                 "    int32_t prev_ = static_cast<int32_t>(%s(&mode_));" % setter]
        if wide:
            body.append("    const bool wide_ = axo_determine_interface_layer() & 1;")
        body += ["    fn_ = __atomic_load_n(&%s, __ATOMIC_ACQUIRE);" % slot,
                 "    %s;" % call,
                 "    %s(&prev_);" % setter]
    else:
        if wide:
            body.append("    const bool wide_ = axo_determine_interface_layer() & 1;")
        body.append("    return %s;" % call)
    head = "AXO_ENTRY %s %s(%s)" % (rtype, e.primary, ", ".join(params) or "void")
    out = ["// %s: %s -> \"%s\"" % (e.table, ", ".join(e.names), e.lookup), head + " {"]
    out += body + ["}"]
    for n in e.names[1:]:
        out.append("AXO_ENTRY %s %s(%s) __attribute__((alias(\"%s\")));"
                   % (rtype, n, ", ".join(params) or "void", e.primary))
    return out


def entries_file(fam, ents):
    mine = [e for e in ents if e.impl in ("adapter", "bracket")]
    out = ["// C++ entries of the %s family (generated)." % fam, '#include "entry.h"', ""]
    slots = sorted({slot_symbol(e.slot or e.primary) for e in mine})
    setters = sorted({e.extra["setter"] for e in mine if e.impl == "bracket"})
    out += ["extern \"C\" {"]
    out += ["extern void *%s __attribute__((visibility(\"hidden\")));" % s for s in slots]
    # The setter is an exported entry (int result, a 32-bit word by address),
    # called by its name so that the dynamic symbol lookup decides which.
    out += ["__attribute__((visibility(\"default\"))) int64_t %s(const void *);" % s for s in setters]
    out += ["", "#define AXO_ENTRY __attribute__((visibility(\"default\")))", ""]
    for e in mine:
        out += entry(e) + [""]
    out += ["}", ""]
    return "\n".join(out)
