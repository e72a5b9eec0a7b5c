"""Assembly templates of the binding stubs and of the recording stand-ins.

Every stub has the same head: one load of its slot, one test, one branch.
A resolved tail stub then jumps (after its rewrites, if its plan has any);
a resolved call stub builds the outgoing list, calls and returns.  An empty
slot sends the stub to the shared first-call routine of its resolver
(core/stub_first.S), which keeps every argument register, xmm0-xmm7 and the
caller's stack area, and comes back with the slot's new value in r11.
"""

import symbols
from abi import GPR8, GPR16, GPR32, GPR64

FAIL = {"exit": "axo_stub_fail_exit", "exit-last": "axo_stub_fail_exit", "silent": "axo_stub_fail_silent"}


def ending(e):
    if e.policy == "exit-last" and e.sig.result == "none":
        return "axo_stub_fail_exit_last"
    return FAIL[e.policy]
EXTEND = {"s8": ("movsbl", GPR8), "u8": ("movzbl", GPR8),
          "s16": ("movswl", GPR16), "u16": ("movzwl", GPR16)}
MEM_EXTEND = {"s8": "movsbl", "u8": "movzbl", "s16": "movswl", "u16": "movzwl"}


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
    slot = symbols.slot(e.slot or p)
    out = ["# %s: %s -> \"%s\"" % (e.where, ", ".join(e.names), e.lookup),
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
            "\tcall\t%s" % symbols.first_call(e.resolver),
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
    slots, strings = [], []
    for i, e in enumerate(ents):
        idx = "%s.%d" % (fam, i)
        if e.kind == "data":
            continue
        if e.slot is None:
            # Every entry with a slot of its own defines it, hand-written ones
            # too; a width switch has one per width.
            own = symbols.slot(e.primary)
            for s in (list(symbols.switch_slots(e.primary).values()) if e.kind == "switch" else [own]):
                slots += ["\t.globl\t%s" % s, "\t.hidden\t%s" % s, "%s:" % s, "\t.zero\t8"]
        if e.kind in ("hand", "adapter", "bracket", "switch"):
            continue
        out += stub(e, idx)
        out.append("")
        strings.append(".Lname.%s:\n\t.asciz\t\"%s\"" % (idx, e.lookup))
    out += ["\t.section\t.rodata.str1.1, \"aMS\", @progbits, 1"] + strings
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
