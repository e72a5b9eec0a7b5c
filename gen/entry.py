"""Entry-point descriptors: what every family module hands to the generator.

A family module (gen/fam_<family>.py) reads the plain data tables of its
family directory and returns a list of Entry objects, one per entry point.
The generator turns every Entry into an assembly stub, a line of the export
list, a line of the test manifest and a thunk of the recording stand-in of
the library its resolver searches.

Argument positions are x86-64 System V integer-class positions, counted
from 1: positions 1-6 are rdi, rsi, rdx, rcx, r8, r9; position 7 and up are
8-byte stack words (position 7 at 8(%rsp) on entry).  Floating arguments
take no integer position.
"""

from dataclasses import dataclass, field
from typing import List, Optional

RESOLVERS = ("general", "sycl", "cdft", "cdft_core")
POLICIES = ("exit", "silent")
RESULTS = ("int", "real", "none")
FORWARDS = ("tail", "call")


@dataclass
class Entry:
    # Exported names of the alias set, all at one address.  names[0] is the
    # primary symbol; the others are aliases of it.
    names: List[str]
    # Name handed to the resolver on the first call.
    lookup: str
    resolver: str = "general"
    policy: str = "exit"
    # What an unresolved stub hands back; rax and xmm0 are cleared either way.
    result: str = "none"
    fwd: str = "tail"
    # Visible integer-class argument words as the routine receives them
    # (a hidden result address counts).  None: unknown (tail stubs only).
    args: Optional[int] = None
    # Floating arguments passed in xmm registers (informational, for tests).
    fargs: int = 0
    # Values appended after the visible arguments, in order, each a whole
    # 8-byte word.  For a tail stub they must all fall within positions 1-6
    # and are written into those registers before the jump.
    append: List[int] = field(default_factory=list)
    # Integer positions whose low 32 bits are zero-extended to 64 bits on
    # every transfer (registers only).
    zext32: List[int] = field(default_factory=list)
    # Integer positions whose low 8 bits are sign-extended to 64 bits on
    # every transfer (register or stack word).
    sext8: List[int] = field(default_factory=list)
    # Entries with the same slot key share one entry slot (None: own slot).
    slot: Optional[str] = None
    # Hidden data symbol that receives the first argument (rdi) before
    # anything else happens (the exit-handler setter).
    pre_store: Optional[str] = None
    # Source unit the stub is emitted into, and its family.
    unit: str = ""
    family: str = ""

    def check(self):
        assert self.names, "entry without names"
        assert self.resolver in RESOLVERS, self.resolver
        assert self.policy in POLICIES, self.policy
        assert self.result in RESULTS, self.result
        assert self.fwd in FORWARDS, self.fwd
        if self.fwd == "call":
            assert self.args is not None, self.names[0]
        if self.fwd == "tail" and self.append:
            assert self.args is not None and self.args + len(self.append) <= 6, self.names[0]
        for p in self.zext32:
            assert 1 <= p <= 6, (self.names[0], p)
