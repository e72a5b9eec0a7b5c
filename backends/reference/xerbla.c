/* The reference libraries' error handler, in the library opened first into
 * each namespace of reference libraries (with process.c), so the reference
 * routines' calls of xerbla_ bind here instead of to their own, which ends
 * the process (status 0, its message lost when standard output is a file).
 * It calls the process's xerbla_: the program's own if it exports one, else
 * the dispatching library's entry, which reaches the core's error handler
 * (or the callback installed with AXO_SET_XERBLA).  Errors are then reported
 * and the routine returns, as the C interfaces' errors do. */
#include <stddef.h>

typedef void (*handler_fn)(const char *, const int *, size_t);

static handler_fn handler;

__attribute__((visibility("hidden"))) void axo_ref_bind_xerbla(void *f) { handler = (handler_fn)f; }

__attribute__((visibility("default"))) void xerbla_(const char *name, const int *info, size_t len) {
    handler(name, info, len);
}
