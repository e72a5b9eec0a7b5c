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

The resolved path reads the slot (a width switch: its unit's copy of the
code first), the loader's code where an n of the interface width needs it
(fixed once any slot holds an address), the by-reference arguments, and
hands the call on.  Everything else is a cold function of its own, which
the entry tail-calls with its arguments untouched, so that the resolved path
carries no frame and no saved register of it.
"""

from abi import by_value, place
import symbols
from templates import ending

CTYPE = {
    "p": "void *",
    "hres": "void *",
    "hres.c": "void *",
    "hres.z": "void *",
    "off": "uint64_t",
    "i32": "int32_t",
    "u32": "uint32_t",
    "s32": "int32_t",
    "i64": "int64_t",
    "len": "uint32_t",
    "s8": "int8_t",
    "u8": "uint8_t",
    "s16": "int16_t",
    "u16": "uint16_t",
    "f": "float",
    "d": "double",
    "c": "axo_cfloat",
    "z": "axo_cdouble",
    "desc": "axo_desc12",
    "mode": "uint64_t",
    "n": "int64_t",
}
RESULT = {"none": "void", "int": "int64_t", "real": "double", "u32": "uint32_t", "s32": "int32_t"}
# An n read through its address by a width switch, at the switch's width.
WIDE = {"lp64": "int32_t", "ilp64": "int64_t"}
FLOATING = ("f", "d", "c", "z")
NARROW = ("s8", "u8", "s16", "u16")


def switch_slots(e):
    return symbols.switch_slots(e.primary)


def unit_copy(e):
    return "axo_iface_" + e.extra["unit"]


def arguments(e, width=None, src=""):
    """Parameters and their names, the routine's argument types and values,
    the reads of & arguments (local declarations, floating ones first) and
    the mode.  width fixes an n (a width switch): one read through its
    address at that width, one by value handed on as received (the routine
    reads its low half under LP64).  src prefixes every use of a parameter.
    The arguments untouched(e) leaves are not passed on."""
    params, names, types, values, reads, mode = [], [], [], [], [], None
    left, dropped = untouched(e)
    for i, cls in enumerate(e.sig.args):
        if i in dropped:
            continue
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
        if i in left:
            params[-1] += " __attribute__((unused))"
            continue
        if base == "mode":
            mode = ("axo_ref<int32_t>(%s)" if ref else "static_cast<int32_t>(%s)") % use
            continue
        ctype = WIDE[width] if base == "n" and width and ref else CTYPE[base]
        types.append(ctype)
        if not ref:
            values.append(use)
            continue
        if base == "n" and not width:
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


def untouched(e):
    """Arguments a tail call leaves where the caller put them: the routine's
    stack words past the last one the entry changes.  The call does not pass
    them (the routine reads the caller's words), so the compiler does not
    copy each onto itself.  Gives those indices, and the ones among them the
    entry need not take either (past every stack word it reads)."""
    if e.kind == "bracket" or e.plan.fwd != "tail":
        return set(), set()
    caller = iter(
        place(["p" if c.startswith("&") else by_value(c) for c in e.sig.args if not c.startswith("=")])
    )
    args = []
    for c, a in zip(e.sig.args, e.plan.args):
        given = [] if c.startswith("=") else next(caller)
        same = given == a.locs and not c.startswith("&") and c not in NARROW
        args.append((a.locs, given, same))
    last = max([l[1] for locs, _, same in args if not same for l in locs if l[0] == "stack"], default=-1)
    passed = {i for i, (locs, _, _) in enumerate(args) if all(l[0] == "stack" and l[1] > last for l in locs)}
    taken = max(
        [l[1] for i, (_, given, _) in enumerate(args) if i not in passed for l in given if l[0] == "stack"],
        default=-1,
    )
    return passed, {i for i in passed if all(l[1] > taken for l in args[i][1])}


def fn_call(rtype, fn, types, values):
    return "reinterpret_cast<%s (*)(%s)>(%s)(%s)" % (rtype, ", ".join(types), fn, ", ".join(values))


def fail(e, rtype):
    return "return reinterpret_cast<%s (*)()>(%s)();" % (rtype, ending(e))


def slow_name(e):
    return "axo_slow_" + e.primary


def is_wide(e):
    return any(c.startswith("&") and c[1:].rstrip("?") == "n" for c in e.sig.args)


def mode_param(e):
    return next("a%d" % i for i, c in enumerate(e.sig.args) if c.lstrip("&") == "mode")


def indent(lines, ind="    "):
    return [ind + l for l in lines]


def forward(e, rtype, params, names, slot, code, width=None):
    """From a resolved fn_ on: the reads and the call handed on (a bracket:
    between its two setter calls).  code is the interface layer code's
    expression, read only for an n of the interface width."""
    if e.kind != "bracket":
        _, _, types, values, reads, _ = arguments(e, width)
        wide = ["const bool wide_ = %s & 1;" % code] if is_wide(e) and not width else []
        return wide + reads + ["return %s;" % fn_call(rtype, "fn_", types, values)]
    assert e.sig.result == "none", e.primary
    setter = e.extra["setter"]
    # The arguments wait in the frame across the setter's call (a store and
    # a load each, where a callee-saved register costs four).
    kept = [(p, n) for p, n in zip(params, names) if n != mode_param(e)]
    _, _, types, values, reads, mode = arguments(e, src="k_." if kept else "")
    out = []
    if kept:
        out.append(
            "struct { %s; } k_ = {%s};" % ("; ".join(p for p, _ in kept), ", ".join(n for _, n in kept))
        )
    out += [
        "int32_t mode_ = %s;" % arguments(e)[5],
        "int32_t prev_ = static_cast<int32_t>(%s(&mode_));" % setter,
    ]
    if kept:
        out.append("axo_in_frame(k_);")
    out += (["const bool wide_ = %s & 1;" % code] if is_wide(e) else []) + reads
    return out + [
        "fn_ = axo_slot_read(&%s);" % slot,
        "%s;" % fn_call(rtype, "fn_", types, values),
        "%s(&prev_);" % setter,
        "return;",
    ]


def resolve(e, rtype, slot):
    return [
        'void *fn_ = axo_first_call(&%s, "%s", %s);' % (slot, e.lookup, symbols.thunk(e.resolver)),
        "if (__builtin_expect(fn_ == nullptr, 0))",
        "    " + fail(e, rtype),
    ]


def slot_entry(e, rtype, params, names):
    """Adapter or bracket through its slot: (slow path, resolved path)."""
    slot = symbols.slot(e.slot or e.primary)
    slow = resolve(e, rtype, slot) + forward(e, rtype, params, names, slot, "axo_interface_code()")
    fast = (
        ["void *fn_ = axo_slot_read(&%s);" % slot, "if (__builtin_expect(fn_ != nullptr, 1)) {"]
        + indent(forward(e, rtype, params, names, slot, "axo_interface_code()"))
        + ["}"]
    )
    return slow, fast


def switch_entry(e, rtype, params, names):
    """Width switch: (slow path, resolved path).  The slow path fetches the
    unit's copy of the code if unset (without the lock: every fetch stores
    the same value) and resolves the slot of that width."""
    copy, slots = unit_copy(e), switch_slots(e)
    slow = [
        "int32_t code_ = __atomic_load_n(&%s, __ATOMIC_RELAXED);" % copy,
        "if (code_ == -1) {",
        "    code_ = axo_determine_interface_layer();",
        "    __atomic_store_n(&%s, code_, __ATOMIC_RELAXED);" % copy,
        "}",
    ]
    fast = ["const int32_t code_ = __atomic_load_n(&%s, __ATOMIC_RELAXED);" % copy]
    # -1 (unset) is odd too: the ILP64 side tells it apart.
    for cond, width, guard in (("if (code_ & 1) {", "ilp64", "code_ != -1 && "), ("} else {", "lp64", "")):
        slot = slots[width]
        slow += [cond] + indent(resolve(e, rtype, slot) + forward(e, rtype, params, names, slot, None, width))
        fast += (
            [
                cond,
                "    void *fn_ = axo_slot_read(&%s);" % slot,
                "    if (__builtin_expect(%sfn_ != nullptr, 1)) {" % guard,
            ]
            + indent(forward(e, rtype, params, names, slot, None, width), "        ")
            + ["    }"]
        )
    return slow + ["}"], fast + ["}"]


def entry(e):
    rtype = RESULT[e.sig.result]
    params, names, types, values, reads, _ = arguments(e)
    plist = ", ".join(params) or "void"
    out = []
    if e.extra.get("via"):
        # Hands on to an exported entry, which resolves for itself.
        body = indent(
            (["const bool wide_ = axo_determine_interface_layer() & 1;"] if is_wide(e) else [])
            + reads
            + ["return %s(%s);" % (e.extra["via"], ", ".join(values))]
        )
    else:
        slow, fast = (switch_entry if e.kind == "switch" else slot_entry)(e, rtype, params, names)
        out += ["static __attribute__((noinline, cold)) %s %s(%s) {" % (rtype, slow_name(e), plist)]
        out += indent(slow) + ["}"]
        body = indent(fast + ["return %s(%s);" % (slow_name(e), ", ".join(names))])
    out += [
        '// %s: %s -> "%s"' % (e.where, ", ".join(e.names), e.lookup),
        "AXO_ENTRY %s %s(%s) {" % (rtype, e.primary, plist),
    ]
    out += body + ["}"]
    for n in e.names[1:]:
        out.append('AXO_ENTRY %s %s(%s) __attribute__((alias("%s")));' % (rtype, n, plist, e.primary))
    return out


def entries_file(fam, ents):
    mine = [e for e in ents if e.kind in ("adapter", "bracket", "switch")]
    out = ["// C++ entries of the %s family (generated)." % fam, '#include "entry.h"', ""]
    slots = set()
    for e in mine:
        if e.kind == "switch":
            slots.update(switch_slots(e).values())
        elif not e.extra.get("via"):
            slots.add(symbols.slot(e.slot or e.primary))
    out += ['extern "C" {']
    out += ['extern void *%s __attribute__((visibility("hidden")));' % s for s in sorted(slots)]
    # The setters and the entries an adapter hands on to are exported entries,
    # called by name so that the dynamic symbol lookup decides which.
    setters = sorted({e.extra["setter"] for e in mine if e.kind == "bracket"})
    out += ['__attribute__((visibility("default"))) int64_t %s(const void *);' % s for s in setters]
    targets = {}
    for e in mine:
        if e.extra.get("via"):
            _, _, types, _, _, _ = arguments(e)
            targets[e.extra["via"]] = '__attribute__((visibility("default"))) %s %s(%s);' % (
                RESULT[e.sig.result],
                e.extra["via"],
                ", ".join(types) or "void",
            )
    out += [targets[k] for k in sorted(targets)]
    out += ["static int32_t %s = -1;" % c for c in sorted({unit_copy(e) for e in mine if e.kind == "switch"})]
    out += ["", '#define AXO_ENTRY __attribute__((visibility("default")))', ""]
    for e in mine:
        out += entry(e) + [""]
    out += ["}", ""]
    return "\n".join(out)
