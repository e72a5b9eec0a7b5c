/* The reference libraries' error handler.  Each interface layer opens this
 * library first into the namespace of each width, so the reference
 * routines' calls of xerbla_ bind here instead of to their own, which ends
 * the process (status 0, its message lost when standard output is a file).
 * The layer hands it the process's xerbla_: the program's own if it exports
 * one, else the dispatching library's entry, which reaches the core's error
 * handler (or the callback installed with AXO_SET_XERBLA).  Errors are then
 * reported and the routine returns, as the C interfaces' errors do. */
#include <stddef.h>
#include <stdio.h>

typedef void (*handler_fn)(const char *, const int *, size_t);

static handler_fn handler;

__attribute__((visibility("default"))) void axo_ref_set_xerbla(handler_fn f) {
    __atomic_store_n(&handler, f, __ATOMIC_RELEASE);
}

__attribute__((visibility("default"))) void xerbla_(const char *name, const int *info, size_t len) {
    handler_fn f = __atomic_load_n(&handler, __ATOMIC_ACQUIRE);
    if (f != NULL) {
        f(name, info, len);
        return;
    }
    while (len > 0 && name[len - 1] == ' ')
        --len;
    fprintf(stderr, "Parameter %d to routine %.*s was incorrect\n", *info, (int)len, name);
}
