/* What the recording stand-ins saw of the last call, for caller programs. */
#ifndef AXO_CALLERS_RECORD_H
#define AXO_CALLERS_RECORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cleared before a call; filled by the recording routine it reaches. */
void rec_reset(void);

/* The integer-class argument at position p (1-based: 1-6 registers, 7 on
   the stack). */
uint64_t rec_word(int p);

/* Low double of xmm register k. */
double rec_xmm(int k);

/* Prints one line "LABEL: NAME from LIB, N as passed[, then E1 E2..]":
   positions 1..n are compared with want (only the low 32 bits where bit
   p-1 of low32 is set), the nextra positions after them are printed as
   32-bit values.  A mismatch names the first differing position. */
void rec_report(const char *label, int n, const uint64_t *want, uint64_t low32, int nextra);

void rec_print_real(const char *label, double x);
void rec_print_int(const char *label, int64_t x);

#ifdef __cplusplus
}
#endif

#endif
