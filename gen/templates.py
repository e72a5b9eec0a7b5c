"""Assembly templates of the binding stubs and of the recording stand-ins.

Every stub has the same head: one load of its slot, one test, one branch.
A resolved tail stub then jumps (after its register fix-ups, if its row has
any); a resolved call stub builds the outgoing list and calls.  An empty
slot sends the stub to the shared first-call routine of its resolver
(core/stub_first.S), which keeps every argument register, xmm0-xmm7 and the
caller's stack area, and comes back with the slot's new value in r11.
"""

REGS64 = ["rdi", "rsi", "rdx", "rcx", "r8", "r9"]
REGS32 = ["edi", "esi", "edx", "ecx", "r8d", "r9d"]
REGS8 = ["dil", "sil", "dl", "cl", "r8b", "r9b"]

FIRST = {
    "general": "axo_stub_first_general",
    "sycl": "axo_stub_first_sycl",
    "cdft": "axo_stub_first_cdft",
    "cdft_core": "axo_stub_first_cdft_core",
}
FAIL = {"exit": "axo_stub_fail_exit", "silent": "axo_stub_fail_silent"}


def fixups(e, stack_base):
    """Register and stack fix-ups applied on every transfer; stack_base is
    (offset, register) of position 7."""
    off0, base = stack_base
    out = []
    for p in e.zext32:
        r = REGS32[p - 1]
        out.append(f"\tmovl\t%{r}, %{r}")
    for p in e.sext8:
        if p <= 6:
            out.append(f"\tmovsbq\t%{REGS8[p - 1]}, %{REGS64[p - 1]}")
        else:
            o = off0 + 8 * (p - 7)
            out.append(f"\tmovsbq\t{o}(%{base}), %r10")
            out.append(f"\tmovq\t%r10, {o}(%{base})")
    return out


def tail_body(e):
    lines = []
    n = e.args or 0
    for i, v in enumerate(e.append):
        lines.append(f"\tmovl\t${v}, %{REGS32[n + i]}")
    lines += fixups(e, (8, "rsp"))
    lines.append("\tjmp\t*%r11")
    return lines


def call_body(e):
    n = e.args
    total = n + len(e.append)
    nstack = max(0, total - 6)
    frame = (nstack * 8 + 15) & ~15
    lines = ["\tpushq\t%rbp", "\tmovq\t%rsp, %rbp"]
    if frame:
        lines.append(f"\tsubq\t${frame}, %rsp")
    # Caller's stack arguments, positions 7..n, copied as whole words.
    for p in range(7, n + 1):
        src = 16 + 8 * (p - 7)
        dst = 8 * (p - 7)
        lines.append(f"\tmovq\t{src}(%rbp), %r10")
        lines.append(f"\tmovq\t%r10, {dst}(%rsp)")
    for i, v in enumerate(e.append):
        p = n + 1 + i
        if p <= 6:
            lines.append(f"\tmovl\t${v}, %{REGS32[p - 1]}")
        else:
            lines.append(f"\tmovq\t${v}, {8 * (p - 7)}(%rsp)")
    lines += fixups(e, (0, "rsp"))
    lines += ["\tcall\t*%r11", "\tleave", "\tret"]
    return lines


def stub(e, idx, slot):
    p = e.names[0]
    name = f".Lname.{idx}"
    out = [f"# {e.unit}: {', '.join(e.names)} -> \"{e.lookup}\"",
           "\t.text", "\t.p2align 4"]
    for n in e.names:
        out += [f"\t.globl\t{n}", f"\t.type\t{n}, @function"]
    out.append(f"{p}:")
    for n in e.names[1:]:
        out.append(f"\t.set\t{n}, {p}")
    if e.pre_store:
        out.append(f"\tmovq\t%rdi, {e.pre_store}(%rip)")
    out += [f"\tmovq\t{slot}(%rip), %r11", "\ttestq\t%r11, %r11", "\tje\t1f", "0:"]
    out += tail_body(e) if e.fwd == "tail" else call_body(e)
    out += ["1:",
            f"\tleaq\t{slot}(%rip), %r11",
            f"\tleaq\t{name}(%rip), %r10",
            f"\tcall\t{FIRST[e.resolver]}",
            "\ttestq\t%r11, %r11",
            "\tjne\t0b",
            f"\tjmp\t{FAIL[e.policy]}",
            f".Lend.{idx}:"]
    for n in e.names:
        out.append(f"\t.size\t{n}, .Lend.{idx} - {p}")
    return out


def stub_file(fam, ents):
    out = [f"# Binding stubs of the {fam} family (generated).", ""]
    slots = []
    strings = []
    shared = set()
    for i, e in enumerate(ents):
        e.check()
        # Entries with one slot key share the slot, emitted once.
        slot = f"{fam}.{e.slot}.FunctionAddress" if e.slot else f"{e.names[0]}.FunctionAddress"
        if slot not in shared:
            shared.add(slot)
            slots.append(f"{slot}:\n\t.zero\t8")
        out += stub(e, f"{fam}.{i}", slot)
        out.append("")
        strings.append(f".Lname.{fam}.{i}:\n\t.asciz\t\"{e.lookup}\"")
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
        out += [f"\t.globl\t{n}", f"\t.type\t{n}, @function", f"{n}:",
                f"\tleaq\t.Ls.{i}(%rip), %r11", "\tjmp\taxo_rec_entry",
                f"\t.size\t{n}, . - {n}"]
        strs.append(f".Ls.{i}:\n\t.asciz\t\"{n}\"")
    out += ["\t.section\t.rodata.str1.1, \"aMS\", @progbits, 1"] + strs
    out += ["\t.section\t.note.GNU-stack, \"\", @progbits", ""]
    return "\n".join(out)
