"""Lowering: from a signature to register, vector-register and stack-word
placement under the x86-64 System V calling convention, and the choice
between a tail jump and a call-and-return.

A location is ("gpr", i) for the i-th integer argument register (0: rdi),
("xmm", i), or ("stack", k) for the k-th 8-byte stack word (0: the word just
above the return address).  A stub hands every argument on at the place it
arrived, so one placement serves the caller's and the routine's view; the
appended constants take the places after the visible arguments.
"""

from dataclasses import dataclass
from typing import List, Tuple

from grammar import INT_CLASSES, SSE_CLASSES, need

GPR64 = ("rdi", "rsi", "rdx", "rcx", "r8", "r9")
GPR32 = ("edi", "esi", "edx", "ecx", "r8d", "r9d")
GPR16 = ("di", "si", "dx", "cx", "r8w", "r9w")
GPR8 = ("dil", "sil", "dl", "cl", "r8b", "r9b")

NARROW = ("s8", "u8", "s16", "u16")


def eightbytes(cls):
    """Classes of the 8-byte parts of an argument, as the convention sees them."""
    if cls in SSE_CLASSES:
        return ["sse"] * SSE_CLASSES[cls]
    if cls == "desc":
        return ["int", "int"]
    if cls in INT_CLASSES or cls.startswith("=") or cls.startswith("&") or cls == "mode":
        return ["int"]
    raise AssertionError("no placement for class %r" % cls)


def place(classes):
    """Locations of each argument: a list of locations per argument."""
    gpr = xmm = stack = 0
    out = []
    for cls in classes:
        parts = eightbytes(cls)
        ni, ns = parts.count("int"), parts.count("sse")
        if gpr + ni <= 6 and xmm + ns <= 8:
            locs = []
            for p in parts:
                if p == "int":
                    locs.append(("gpr", gpr))
                    gpr += 1
                else:
                    locs.append(("xmm", xmm))
                    xmm += 1
        else:
            # An argument that does not fit its registers goes whole to the stack.
            locs = [("stack", stack + k) for k in range(len(parts))]
            stack += len(parts)
        out.append(locs)
    return out


@dataclass
class Arg:
    cls: str
    locs: List[Tuple[str, int]]

    @property
    def appended(self):
        return self.cls.startswith("=")

    @property
    def value(self):
        return int(self.cls[1:])


@dataclass
class Plan:
    fwd: str  # tail | call
    args: List[Arg]
    open: bool
    result: str

    @property
    def stack_words(self):
        """Stack words the routine receives."""
        return sum(1 for a in self.args for l in a.locs if l[0] == "stack")

    @property
    def plain(self):
        """Nothing but a jump: no constant, rewrite or narrowing."""
        return self.fwd == "tail" and not any(a.appended or a.cls in REWRITTEN for a in self.args)


REWRITTEN = {"u32", "s32"} | set(NARROW)


def by_value(cls):
    """The class a routine receives for an argument of class cls."""
    base = cls[1:] if cls.startswith("&") else cls
    base = base.rstrip("?")
    return "i64" if base == "n" else base


def lower_cxx(sig, kind, where):
    """The plan of an adapter, bracket or width switch: the routine's view of
    the arguments (an interface-width integer placed as its 64-bit form).  It
    calls and returns when it brackets the call or when the routine needs more
    stack words than the caller gave; else it ends in a tail call."""
    need(not sig.open, where, "an adapter must know its arguments")
    need(
        (kind == "bracket") == any(c.lstrip("&") == "mode" for c in sig.args),
        where,
        "a bracket and only a bracket takes the mode",
    )
    routine = [by_value(c) for c in sig.args if c.lstrip("&") != "mode"]
    caller = ["p" if c.startswith("&") else by_value(c) for c in sig.args if not c.startswith("=")]
    args = [Arg(c, l) for c, l in zip(routine, place(routine))]
    plan = Plan("tail", args, False, sig.result)
    given = sum(1 for locs in place(caller) for l in locs if l[0] == "stack")
    if kind == "bracket" or plan.stack_words > given:
        plan.fwd = "call"
    return plan


def lower(sig, kind, where):
    """The plan of a generated stub: its arguments placed, its forwarding fixed."""
    for a in sig.args:
        need(not a.startswith("&"), where, "by-reference arguments need an adapter")
    locs = place(sig.args)
    args = [Arg(c, l) for c, l in zip(sig.args, locs)]
    on_stack = any(a.appended and a.locs[0][0] == "stack" for a in args)
    narrowed = sig.result in ("u32", "s32")
    if kind in ("auto", ""):
        fwd = "call" if on_stack or narrowed else "tail"
    else:
        fwd = kind
    if fwd == "tail":
        need(not on_stack, where, "a tail stub cannot append on the stack")
        need(not narrowed, where, "a tail stub cannot narrow its result")
    else:
        need(not sig.open, where, "a call stub must know its arguments")
    return Plan(fwd, args, sig.open, sig.result)
