/* The routines of the reference libraries that a program may replace, in
 * the library opened first into each namespace of reference libraries
 * (with process.c), so the reference routines' calls of these names bind
 * here instead of to their own copies.  Each jumps through its slot, which
 * the interface layer fills: with the program's own definition where it
 * has one, else with the namespace's own routine (its library's copy).
 * The jump keeps every argument, a variable list included, as the caller
 * left it.
 *
 * xerbla_ goes to the process's xerbla_: the program's own if it exports
 * one, else the dispatching library's entry, which reaches the core's
 * error handler (or the callback installed with AXO_SET_XERBLA), so the
 * reference routines report their errors and return instead of ending the
 * process (status 0, the message lost when standard output is a file). */
#include "routines.h"

__attribute__((visibility("hidden"), used)) void *axo_ref_routes[AXO_REF_ROUTES];

#define THUNK(i, name, wide)                                                                                           \
    __asm__("\t.text\n\t.p2align 4\n\t.globl\t" #name "\n\t.type\t" #name ", @function\n" #name                        \
            ":\n\tjmp\t*axo_ref_routes+8*" #i "(%rip)\n\t.size\t" #name ", . - " #name "\n");
AXO_REF_ROUTINES(THUNK)

/* The calls of routine i go to f from now on; 0 when there is no such. */
__attribute__((visibility("default"))) int axo_ref_route(int i, void *f) {
    if (i < 0 || i >= AXO_REF_ROUTES)
        return 0;
    __atomic_store_n(&axo_ref_routes[i], f, __ATOMIC_RELEASE);
    return 1;
}
