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
/* Index and name of each: the index is its slot's. */
#define ROUTINES(X)                                                                                                    \
    X(0, xerbla_)                                                                                                      \
    X(1, cblas_xerbla) X(2, LAPACKE_xerbla) X(3, ilaenv_) X(4, ilaenv2stage_) X(5, iparam2stage_) X(6, iparmq_)
enum { kRoutes = 7 };

__attribute__((visibility("hidden"), used)) void *axo_ref_routes[kRoutes];

#define THUNK(i, name)                                                                                                 \
    __asm__("\t.text\n\t.p2align 4\n\t.globl\t" #name "\n\t.type\t" #name ", @function\n" #name                        \
            ":\n\tjmp\t*axo_ref_routes+8*" #i "(%rip)\n\t.size\t" #name ", . - " #name "\n");
ROUTINES(THUNK)

static int same(const char *a, const char *b) {
    while (*a != '\0' && *a == *b)
        ++a, ++b;
    return *a == *b;
}

/* The calls of name go to f from now on; 0 when name is none of these. */
__attribute__((visibility("default"))) int axo_ref_route(const char *name, void *f) {
#define NAME(i, name) [i] = #name,
    static const char *const names[kRoutes] = {ROUTINES(NAME)};
    for (int i = 0; i < kRoutes; ++i)
        if (same(names[i], name)) {
            __atomic_store_n(&axo_ref_routes[i], f, __ATOMIC_RELEASE);
            return 1;
        }
    return 0;
}
