// What the recording stand-in routines write into a test program's axo_rec
// (tests/backends/recorder.S): one call.
#pragma once

#include <stdint.h>

extern "C" struct Rec {
    uint64_t count;
    const char *name;
    const char *lib;
    uint64_t gpr[7]; // rdi rsi rdx rcx r8 r9 rax
    uint64_t ret;
    uint64_t rsp;
    uint64_t stack[48];
    uint8_t xmm[8][16];
};
