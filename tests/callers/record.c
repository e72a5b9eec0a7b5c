/* The record the recording stand-ins fill (found by its exported name) and
   the helpers that report it. */
#include "record.h"

#include <stdio.h>
#include <string.h>

struct rec {
    uint64_t count;
    const char *name;
    const char *lib;
    uint64_t gpr[7]; /* rdi rsi rdx rcx r8 r9 rax */
    uint64_t ret;
    uint64_t rsp;
    uint64_t stack[48];
    uint8_t xmm[8][16];
};

__attribute__((visibility("default"))) struct rec axo_rec;

void rec_reset(void) { memset(&axo_rec, 0, sizeof axo_rec); }

uint64_t rec_word(int p) {
    if (p >= 1 && p <= 6)
        return axo_rec.gpr[p - 1];
    /* Position 7 is stack[0] and position 30 is stack[23]; beyond that the result is 0, which
       looks like a real zero argument. */
    if (p >= 7 && p < 7 + 24)
        return axo_rec.stack[p - 7];
    return 0;
}

double rec_xmm(int k) {
    double x;
    memcpy(&x, axo_rec.xmm[k], sizeof x);
    return x;
}

void rec_report(const char *label, int n, const uint64_t *want, uint64_t low32, int nextra) {
    /* With a count of 0 after a reset, name and lib are null and must not be printed. */
    if (axo_rec.count != 1) {
        printf("%s: reached %llu times\n", label, (unsigned long long)axo_rec.count);
        fflush(stdout);
        return;
    }
    printf("%s: %s from %s, ", label, axo_rec.name, axo_rec.lib);
    int bad = 0;
    for (int p = 1; p <= n && !bad; ++p) {
        uint64_t got = rec_word(p), exp = want[p - 1];
        /* Bit 0 stands for position 1. The upper half of a register holding a 32-bit argument is
           unspecified, so it is masked off. */
        if (low32 >> (p - 1) & 1) {
            got &= 0xffffffffu;
            exp &= 0xffffffffu;
        }
        if (got != exp) {
            printf("position %d is %#llx not %#llx", p, (unsigned long long)got, (unsigned long long)exp);
            bad = 1;
        }
    }
    if (!bad)
        printf("%d as passed", n);
    for (int k = 0; k < nextra; ++k)
        printf("%s%d", k == 0 ? ", then " : " ", (int)(uint32_t)rec_word(n + 1 + k));
    printf("\n");
    fflush(stdout);
}

void rec_print_real(const char *label, double x) {
    printf("%s %.17g\n", label, x);
    fflush(stdout);
}

void rec_print_int(const char *label, int64_t x) {
    printf("%s %lld\n", label, (long long)x);
    fflush(stdout);
}
