"""The binding stubs and the recording stand-ins as calls of the assembler
macros in stub_macros.S, with the variable parts of each entry point.

Every stub has the same head: one load of its slot, one test, one branch.
A resolved tail stub then jumps (after its rewrites, if its plan has any);
a resolved call stub builds the outgoing list, calls and returns.  An empty
slot sends the stub to the shared first-call routine of its resolver
(core/stub_first.S), which keeps every argument register, xmm0-xmm7 and the
caller's stack area, and comes back with the slot's new value in r11.

Argument lists are written without blanks after the commas: the assembler
expands macros markedly slower otherwise (see stub_macros.S).
"""

import os

import symbols
from abi import GPR8, GPR16, GPR32, GPR64

# Included by its full path, so that every target assembling a generated
# file finds it.
MACROS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stub_macros.S")

FAIL = {"exit": "axo_stub_fail_exit", "exit-last": "axo_stub_fail_exit", "silent": "axo_stub_fail_silent"}


def ending(e):
    if e.policy == "exit-last" and e.sig.result == "none":
        return "axo_stub_fail_exit_last"
    return FAIL[e.policy]


NARROW_NAMES = {"s8": GPR8, "u8": GPR8, "s16": GPR16, "u16": GPR16}


def rewrites(plan, base):
    """Constants and in-place rewrites; stack word k is at base + 8k(%rsp)."""
    regs, mem = [], []
    consts = []
    for a in plan.args:
        kind, i = a.locs[0]
        off = base + 8 * i
        if a.appended:
            if kind == "gpr":
                consts.append("\tARG_CONST\t%s,%d" % (GPR32[i], a.value))
            else:
                consts.append("\tWORD_CONST\t%d,%d" % (off, a.value))
        elif a.cls == "u32" and kind == "gpr":
            regs.append("\tARG_U32\t%s" % GPR32[i])
        elif a.cls == "s32":
            if kind == "gpr":
                regs.append("\tARG_S32\t%s,%s" % (GPR32[i], GPR64[i]))
            else:
                mem.append("\tWORD_S32\t%d" % off)
        elif a.cls in NARROW_NAMES:
            if kind == "gpr":
                regs.append("\tARG_%s\t%s,%s" % (a.cls.upper(), NARROW_NAMES[a.cls][i], GPR32[i]))
            else:
                mem.append("\tWORD_%s\t%d" % (a.cls.upper(), off))
    return consts + regs + mem


def copies(plan):
    """Runs of the caller's stack words the call stub hands on, in order:
    (macro, first word, count); hidden lengths go as their low 32 bits."""
    runs = []
    for a in plan.args:
        for kind, k in a.locs:
            if kind != "stack" or a.appended:
                continue
            m = "COPY_LENS" if a.cls == "len" else "COPY_WORDS"
            if runs and runs[-1][0] == m and runs[-1][1] + runs[-1][2] == k:
                runs[-1][2] += 1
            else:
                runs.append([m, k, 1])
    return runs


def stub(e, name):
    """The macro calls of entry e's stub; name labels its looked-up name."""
    slot = symbols.slot(e.slot or e.primary)
    first = "%s,%s,%s,%s,%s" % (e.primary, slot, name, symbols.first_call(e.resolver), ending(e))
    aliases = "".join("," + n for n in e.names[1:])
    out = ['/* %s: %s -> "%s" */' % (e.where, ", ".join(e.names), e.lookup)]
    tail = rewrites(e.plan, 8) if e.plan.fwd == "tail" else None
    if tail == [] and not e.store:
        return out + ["\tTAIL_STUB\t" + first + aliases]
    if e.store:
        out += ["\tSTUB_ENTRY\t" + e.primary + aliases, "\tSTUB_STORE\t" + e.store, "\tSTUB_LOAD\t" + slot]
    else:
        out.append("\tSTUB_BEGIN\t%s,%s%s" % (e.primary, slot, aliases))
    if tail is not None:
        return out + tail + ["\tTAIL_END\t" + first]
    runs = copies(e.plan)
    lead = runs.pop(0)[2] if runs and runs[0][:2] == ["COPY_WORDS", 0] else 0
    out.append("\tCALL_FRAME\t%d,%d" % (e.plan.stack_words, lead))
    out += ["\t%s\t%d,%d" % tuple(r) for r in runs]
    out += rewrites(e.plan, 0)
    out.append("\tCALL_END\t%s,%s" % (e.plan.result, first))
    return out


def stub_file(fam, ents):
    out = ["/* Binding stubs of the %s family (generated). */" % fam, '#include "%s"' % MACROS, ""]
    slots, strings = [], []
    for i, e in enumerate(ents):
        if e.kind == "data":
            continue
        if e.slot is None:
            # Every entry with a slot of its own defines it, hand-written ones
            # too; a width switch has one per width.
            own = symbols.slot(e.primary)
            for s in list(symbols.switch_slots(e.primary).values()) if e.kind == "switch" else [own]:
                slots.append("\tSLOT\t%s" % s)
        if e.kind in ("hand", "adapter", "bracket", "switch"):
            continue
        name = ".Lname.%s.%d" % (fam, i)
        out += stub(e, name)
        out.append("")
        strings.append('%s:\n\t.asciz\t"%s"' % (name, e.lookup))
    out += ['\t.section\t.rodata.str1.1,"aMS",@progbits,1'] + strings
    out += ["", "\t.bss", "\t.p2align 3"] + slots
    out += ["", '\t.section\t.note.GNU-stack,"",@progbits', ""]
    return "\n".join(out)


def standin_file(lookups):
    """Recording thunks: every looked-up name enters the recorder with the
    address of its own name in r11."""
    out = ["/* Recording stand-in routines (generated). */", '#include "%s"' % MACROS, "\t.text"]
    out += ["\tSTANDIN\t%s,.Ls.%d" % (n, i) for i, n in enumerate(lookups)]
    out += ['\t.section\t.rodata.str1.1,"aMS",@progbits,1']
    out += ['.Ls.%d:\n\t.asciz\t"%s"' % (i, n) for i, n in enumerate(lookups)]
    out += ['\t.section\t.note.GNU-stack,"",@progbits', ""]
    return "\n".join(out)
