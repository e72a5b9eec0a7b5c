"""Assembly templates of the binding stubs, of the adapters and width
switches that end in a jump, and of the recording stand-ins.

Every stub has the same head: one load of its slot, one test, one branch.
A resolved tail stub then jumps (after its rewrites, if its plan has any);
a resolved call stub builds the outgoing list, calls and returns.  An empty
slot sends the stub to the shared first-call routine of its resolver
(core/stub_first.S), which keeps every argument register, xmm0-xmm7 and the
caller's stack area, and comes back with the slot's new value in r11.
Adapters and width switches take the same way on their first call.
"""

from abi import GPR8, GPR16, GPR32, GPR64, by_value, place

FIRST = {
    "general": "axo_stub_first_general",
    "sycl": "axo_stub_first_sycl",
    "cdft": "axo_stub_first_cdft",
    "cdft_core": "axo_stub_first_cdft_core",
}
FAIL = {"exit": "axo_stub_fail_exit", "exit-last": "axo_stub_fail_exit", "silent": "axo_stub_fail_silent"}


def ending(e):
    if e.policy == "exit-last" and e.sig.result == "none":
        return "axo_stub_fail_exit_last"
    return FAIL[e.policy]
EXTEND = {"s8": ("movsbl", GPR8), "u8": ("movzbl", GPR8),
          "s16": ("movswl", GPR16), "u16": ("movzwl", GPR16)}
MEM_EXTEND = {"s8": "movsbl", "u8": "movzbl", "s16": "movswl", "u16": "movzwl"}


def slot_symbol(primary):
    return "axo_slot_" + primary


def rewrites(plan, stack):
    """Constants and in-place rewrites; stack(k) is the operand of word k."""
    regs, mem = [], []
    consts = []
    for a in plan.args:
        kind, i = a.locs[0]
        if a.appended:
            if kind == "gpr":
                consts.append("\tmovl\t$%d, %%%s" % (a.value, GPR32[i]))
            else:
                consts.append("\tmovq\t$%d, %s" % (a.value, stack(i)))
        elif a.cls == "u32" and kind == "gpr":
            regs.append("\tmovl\t%%%s, %%%s" % (GPR32[i], GPR32[i]))
        elif a.cls == "s32":
            if kind == "gpr":
                regs.append("\tmovslq\t%%%s, %%%s" % (GPR32[i], GPR64[i]))
            else:
                mem += ["\tmovslq\t%s, %%r10" % stack(i), "\tmovq\t%%r10, %s" % stack(i)]
        elif a.cls in EXTEND:
            op, names = EXTEND[a.cls]
            if kind == "gpr":
                regs.append("\t%s\t%%%s, %%%s" % (op, names[i], GPR32[i]))
            else:
                # the low 32 bits of the word; its upper half stays
                mem += ["\t%s\t%s, %%r10d" % (MEM_EXTEND[a.cls], stack(i)),
                        "\tmovl\t%%r10d, %s" % stack(i)]
    return consts + regs + mem


def tail_body(plan):
    return rewrites(plan, lambda k: "%d(%%rsp)" % (8 + 8 * k)) + ["\tjmp\t*%r11"]


def call_body(plan):
    nstack = plan.stack_words
    frame = (nstack * 8 + 15) & ~15
    lines = ["\tpushq\t%rbp", "\t.cfi_def_cfa_offset 16", "\t.cfi_offset %rbp, -16",
             "\tmovq\t%rsp, %rbp", "\t.cfi_def_cfa_register %rbp"]
    if frame:
        lines.append("\tsubq\t$%d, %%rsp" % frame)
    # The caller's stack words, copied in order as whole words; its hidden
    # lengths as their low 32 bits, zero-extended.
    for a in plan.args:
        for kind, k in a.locs:
            if kind != "stack" or a.appended:
                continue
            if a.cls == "len":
                lines += ["\tmovl\t%d(%%rbp), %%r10d" % (16 + 8 * k), "\tmovq\t%%r10, %d(%%rsp)" % (8 * k)]
            else:
                lines += ["\tmovq\t%d(%%rbp), %%r10" % (16 + 8 * k), "\tmovq\t%%r10, %d(%%rsp)" % (8 * k)]
    lines += rewrites(plan, lambda k: "%d(%%rsp)" % (8 * k))
    lines.append("\tcall\t*%r11")
    if plan.result == "u32":
        lines.append("\tmovl\t%eax, %eax")
    elif plan.result == "s32":
        lines.append("\tmovslq\t%eax, %rax")
    lines += ["\tleave", "\t.cfi_def_cfa %rsp, 8", "\tret"]
    return lines


def stub(e, idx):
    p = e.primary
    name = ".Lname.%s" % idx
    slot = slot_symbol(e.slot or p)
    out = ["# %s: %s -> \"%s\"" % (e.table, ", ".join(e.names), e.lookup),
           "\t.text", "\t.p2align 4"]
    for n in e.names:
        out += ["\t.globl\t%s" % n, "\t.type\t%s, @function" % n]
    out.append("%s:" % p)
    for n in e.names[1:]:
        out.append("\t.set\t%s, %s" % (n, p))
    out.append("\t.cfi_startproc")
    if e.store:
        out.append("\tmovq\t%%rdi, %s(%%rip)" % e.store)
    out += ["\tmovq\t%s(%%rip), %%r11" % slot, "\ttestq\t%r11, %r11", "\tje\t1f", "0:"]
    out += tail_body(e.plan) if e.plan.fwd == "tail" else call_body(e.plan)
    out += ["1:",
            "\tleaq\t%s(%%rip), %%r11" % slot,
            "\tleaq\t%s(%%rip), %%r10" % name,
            "\tcall\t%s" % FIRST[e.resolver],
            "\ttestq\t%r11, %r11",
            "\tjne\t0b",
            "\tjmp\t%s" % ending(e),
            "\t.cfi_endproc",
            ".Lend.%s:" % idx]
    for n in e.names:
        out.append("\t.size\t%s, .Lend.%s - %s" % (n, idx, p))
    return out


def stub_file(fam, ents):
    out = ["# Binding stubs of the %s family (generated)." % fam, ""]
    slots, strings, copies = [], [], []
    for i, e in enumerate(ents):
        idx = "%s.%d" % (fam, i)
        if e.impl == "data":
            continue
        if e.slot is None:
            # Every entry with a slot of its own defines it, hand-written ones
            # too; a width switch has one per width.
            own = slot_symbol(e.primary)
            for s in ([own + "_lp", own + "_ilp"] if e.impl == "switch" else [own]):
                slots += ["\t.globl\t%s" % s, "\t.hidden\t%s" % s, "%s:" % s, "\t.zero\t8"]
        if not assembled(e):
            continue
        out += adapter_stub(e, idx) if e.impl in ("adapter", "switch") else stub(e, idx)
        out.append("")
        if e.impl == "switch" and iface_copy(e) + ":" not in copies:
            copies += ["%s:" % iface_copy(e), "\t.long\t-1"]
        if not e.extra.get("via"):
            strings.append(".Lname.%s:\n\t.asciz\t\"%s\"" % (idx, e.lookup))
    out += ["\t.section\t.rodata.str1.1, \"aMS\", @progbits, 1"] + strings
    if copies:
        # Each width switch unit's copy of the interface layer code, -1 until fetched.
        out += ["", "\t.data", "\t.p2align 2"] + copies
    out += ["", "\t.bss", "\t.p2align 3"] + slots
    out += ["", "\t.section\t.note.GNU-stack, \"\", @progbits", ""]
    return "\n".join(out)


def standin_file(lookups):
    """Recording thunks: every looked-up name enters the recorder with the
    address of its own name in r11."""
    out = ["# Recording stand-in routines (generated).", "\t.text"]
    strs = []
    for i, n in enumerate(lookups):
        out += ["\t.globl\t%s" % n, "\t.type\t%s, @function" % n, "%s:" % n,
                "\tleaq\t.Ls.%d(%%rip), %%r11" % i, "\tjmp\taxo_rec_entry",
                "\t.size\t%s, . - %s" % (n, n)]
        strs.append(".Ls.%d:\n\t.asciz\t\"%s\"" % (i, n))
    out += ["\t.section\t.rodata.str1.1, \"aMS\", @progbits, 1"] + strs
    out += ["\t.section\t.note.GNU-stack, \"\", @progbits", ""]
    return "\n".join(out)


# --- Adapters and width switches that end in a jump --------------------------
#
# Each reads the arguments it takes by reference through the caller's
# addresses and puts every value where the routine's own argument list wants
# it (a register, a vector register, or the caller's stack word of that
# place), then jumps.  Reads and moves are ordered so that no place is
# overwritten while a value still has to be taken from it (no table makes
# them depend on one another in a cycle).  rax and r10 carry a value or an
# address on its way to or from a stack word, r11 holds the routine, r10 a
# width switch's code until it has chosen.

# Loads of a by-reference value: instruction, bytes it yields in a register.
REF_LOAD = {"i32": [("movl", 0, 4)], "u32": [("movl", 0, 4)], "i64": [("movq", 0, 8)],
            "s8": [("movsbl", 0, 4)], "f": [("movss", 0, 0)], "d": [("movsd", 0, 0)],
            "c": [("movq", 0, 0)], "z": [("movsd", 0, 0), ("movsd", 8, 0)],
            "desc": [("movq", 0, 8), ("movl", 8, 4)]}
# An interface-width integer: an adapter hands on its 64-bit form, a width
# switch the integer of its width.
N_LOAD = {("adapter", "lp64"): [("movslq", 0, 8)], ("adapter", "ilp64"): [("movq", 0, 8)],
          ("switch", "lp64"): [("movl", 0, 4)], ("switch", "ilp64"): [("movq", 0, 8)]}
SCRATCH = {"r10": ("r10", "r10d"), "rax": ("rax", "eax")}  # temporaries


def _loc(l):
    return "%s:%d" % l


def _reg(loc, size=8):
    """Operand of a place: a register at size bytes, or a stack word."""
    if loc in SCRATCH:
        return "%" + SCRATCH[loc][size == 4]
    kind, i = loc.split(":")
    i = int(i)
    if kind == "gpr":
        return "%" + (GPR32 if size == 4 else GPR64)[i]
    if kind == "xmm":
        return "%%xmm%d" % i
    return "%d(%%rsp)" % (8 + 8 * i)


def _is_reg(loc):
    return loc in SCRATCH or loc.startswith("gpr:")


class _Op:
    def __init__(self, kind, src, dsts, parts=(), opt=False, value=0):
        self.kind, self.src, self.dsts, self.parts, self.opt, self.value = kind, src, dsts, list(parts), opt, value

    def writes(self):
        return set(self.dsts)


def adapter_ops(e, width):
    """The reads and moves of one entry under one width (None: an adapter
    without an interface-width integer)."""
    args = list(e.sig.args)
    caller = ["p" if c.startswith("&") else by_value(c) for c in args if not c.startswith("=")]
    caller_locs = iter(place(caller))
    ops = []
    for c, a in zip(args, e.plan.args):
        dsts = [_loc(l) for l in a.locs]
        if c.startswith("="):
            ops.append(_Op("const", None, dsts, value=a.value))
            continue
        src = _loc(next(caller_locs)[0])
        if not c.startswith("&"):
            if src != dsts[0]:
                ops.append(_Op("pass", src, dsts))
            continue
        base = c[1:].rstrip("?")
        loads = N_LOAD[(e.impl, width)] if base == "n" else REF_LOAD[base]
        assert len(loads) == len(dsts), e.primary
        ops.append(_Op("load", src, dsts, [(i, off, d, size) for (i, off, size), d in zip(loads, dsts)],
                       opt=c.endswith("?")))
        assert not ops[-1].opt or len(dsts) == 1 and not dsts[0].startswith("xmm"), e.primary
    # Vector registers first: they hold no address anyone still needs.
    return [o for o in ops if o.dsts[0].startswith("xmm")] + [o for o in ops if not o.dsts[0].startswith("xmm")]


def _emit(op):
    """Instructions of one op."""
    free = ["rax", "r10"]
    out = []
    if op.kind == "const":
        d = op.dsts[0]
        out.append("\tmovl\t$%d, %s" % (op.value, _reg(d, 4)) if _is_reg(d) else
                   "\tmovq\t$%d, %s" % (op.value, _reg(d)))
        return out
    if op.kind == "pass":
        s, d = op.src, op.dsts[0]
        if _is_reg(s) or _is_reg(d):
            out.append("\tmovq\t%s, %s" % (_reg(s), _reg(d)))
        else:
            t = free[0]
            out += ["\tmovq\t%s, %s" % (_reg(s), _reg(t)), "\tmovq\t%s, %s" % (_reg(t), _reg(d))]
        return out
    # A load: the address in a register first.
    if _is_reg(op.src):
        addr = op.src
    else:
        single = len(op.parts) == 1 and _is_reg(op.parts[0][2])
        addr = op.parts[0][2] if single else free[0]
        out.append("\tmovq\t%s, %s" % (_reg(op.src), _reg(addr)))
    temps = [t for t in free if t != addr]
    # The part that overwrites the address goes last.
    parts = sorted(op.parts, key=lambda p: p[2] == addr)
    for k, (ins, off, dst, size) in enumerate(parts):
        mem = "%s(%s)" % (off or "", _reg(addr))
        last = k == len(parts) - 1
        if dst.startswith("xmm"):
            out.append("\t%s\t%s, %s" % (ins, mem, _reg(dst)))
            continue
        into = dst if _is_reg(dst) else (addr if last and addr in SCRATCH else temps[0])
        width = 4 if size == 4 else 8
        load = "\t%s\t%s, %s" % (ins, mem, _reg(into, width))
        if op.opt:
            # A null address reads as 0.
            pre = [] if into == addr else ["\txorl\t%s, %s" % (_reg(into, 4), _reg(into, 4))]
            out += pre + ["\ttestq\t%s, %s" % (_reg(addr), _reg(addr)), "\tje\t9f", load, "9:"]
        else:
            out.append(load)
        if not _is_reg(dst):
            out.append("\tmov%s\t%s, %s" % ("l" if width == 4 else "q", _reg(into, width), _reg(dst)))
    return out


def adapter_moves(e, width):
    """The instructions that take the caller's arguments to the routine's:
    each op once no other still reads a place it writes."""
    pending = adapter_ops(e, width)
    out = []
    while pending:
        for op in pending:
            if not op.writes() & {p.src for p in pending if p is not op}:
                out += _emit(op)
                pending.remove(op)
                break
        else:
            raise AssertionError("%s: its moves form a cycle" % e.primary)
    return out


def first_call(slot, name, resolver, back):
    return ["\tleaq\t%s(%%rip), %%r11" % slot, "\tleaq\t%s(%%rip), %%r10" % name,
            "\tcall\t%s" % FIRST[resolver], "\ttestq\t%r11, %r11", "\tjne\t%s" % back]


def iface_copy(e):
    return "axo_iface_" + e.extra["unit"]


def adapter_stub(e, idx):
    """An adapter or width switch that ends in a jump."""
    assert e.plan.fwd == "tail", e.primary
    p = e.primary
    name = ".Lname.%s" % idx
    out = ["# %s: %s -> \"%s\"" % (e.table, ", ".join(e.names), e.lookup),
           "\t.text", "\t.p2align 4"]
    for n in e.names:
        out += ["\t.globl\t%s" % n, "\t.type\t%s, @function" % n]
    out.append("%s:" % p)
    for n in e.names[1:]:
        out.append("\t.set\t%s, %s" % (n, p))
    out.append("\t.cfi_startproc")
    wide = any(c.lstrip("&").rstrip("?") == "n" and c.startswith("&") for c in e.sig.args)
    if e.impl == "switch":
        lp, ilp = slot_symbol(p) + "_lp", slot_symbol(p) + "_ilp"
        copy = iface_copy(e)
        # -1 (unset) is odd too: the ILP64 side tells it apart.
        out += ["\tmovl\t%s(%%rip), %%r10d" % copy, "0:", "\ttestb\t$1, %r10b", "\tjne\t2f",
                "\tmovq\t%s(%%rip), %%r11" % lp, "\ttestq\t%r11, %r11", "\tje\t4f", "3:"]
        out += adapter_moves(e, "lp64") + ["\tjmp\t*%r11",
                "2:", "\tcmpl\t$-1, %r10d", "\tje\t1f",
                "\tmovq\t%s(%%rip), %%r11" % ilp, "\ttestq\t%r11, %r11", "\tje\t6f", "5:"]
        out += adapter_moves(e, "ilp64") + ["\tjmp\t*%r11",
                "1:", "\tleaq\t%s(%%rip), %%r11" % copy, "\tcall\taxo_stub_iface_copy", "\tjmp\t0b",
                "4:"] + first_call(lp, name, e.resolver, "3b") + ["\tjmp\t%s" % ending(e), "6:"] + \
            first_call(ilp, name, e.resolver, "5b") + ["\tjmp\t%s" % ending(e)]
    elif e.extra.get("via"):
        assert not wide, e.primary
        out += adapter_moves(e, None) + ["\tjmp\t%s@PLT" % e.extra["via"]]
    else:
        slot = slot_symbol(e.slot or p)
        out += ["\tmovq\t%s(%%rip), %%r11" % slot, "\ttestq\t%r11, %r11", "\tje\t1f", "0:"]
        if wide:
            # The slot holds an address: the loader's code is fixed.
            out += ["\ttestb\t$1, axo_interface(%rip)", "\tjne\t2f"] + adapter_moves(e, "lp64") + \
                ["\tjmp\t*%r11", "2:"] + adapter_moves(e, "ilp64")
        else:
            out += adapter_moves(e, None)
        out += ["\tjmp\t*%r11", "1:"] + first_call(slot, name, e.resolver, "0b") + ["\tjmp\t%s" % ending(e)]
    out += ["\t.cfi_endproc", ".Lend.%s:" % idx]
    for n in e.names:
        out.append("\t.size\t%s, .Lend.%s - %s" % (n, idx, p))
    return out


def assembled(e):
    """Entries written here: every stub, and the adapters and width switches
    that end in a jump (the rest of those are C++, gen/cxx.py)."""
    if e.impl in ("hand", "data", "bracket"):
        return False
    return e.impl not in ("adapter", "switch") or e.plan.fwd == "tail"
