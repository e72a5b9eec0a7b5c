/* The process's heap, standard streams and threads, handed into a private
 * namespace.
 *
 * Each interface layer opens this library first into every namespace of
 * reference libraries, so the names below, looked up by any library of
 * that namespace (the C library's own copy included), bind here before
 * they reach the namespace's copy of the C library.  The layer then hands
 * in the process's definitions (axo_ref_bind), and each function here calls
 * the process's one.  So a block allocated on either side can be freed on
 * the other, what a reference library prints goes into the process's
 * stdout and stderr buffers (flushed at exit with the program's own output),
 * and threads are created, ended and given thread-specific data by the
 * process's C library: a thread has one descriptor, which two copies of the
 * thread code would both claim.
 *
 * The sets are whole where their parts must agree: every allocation and
 * release function (a block from one is freed by another), every stream
 * function the namespace imports (a stream of one C library must never
 * reach another copy's functions; stdin, stdout and stderr here are the
 * process's streams), every thread and semaphore function it imports (so
 * the process's C library, and a thread sanitizer in it, sees every thread
 * and every synchronisation), and exit, which must run the process's exit
 * handlers and flush its streams.  Everything else (mathematics, strings,
 * the environment, signals, locales) stays with the namespace's own copy.
 *
 * No C library is linked in: nothing here is bound to any copy but the one
 * handed in. */
#include <stdarg.h>
#include <stddef.h>

#include "routines.h"

#define EXPORT __attribute__((visibility("default")))
#define NORETURN __attribute__((noreturn))

typedef struct stream FILE;
typedef struct semaphore sem;
typedef unsigned long thread_t;
typedef unsigned int thread_key;
typedef unsigned int wint;

/* The functions handed on: name, result, parameters, arguments; those that
 * return nothing and those that never return follow in lists of their own,
 * the variadic ones are written out below. */
#define FUNCTIONS(X)                                                                                                   \
    X(malloc, void *, (size_t n), (n))                                                                                 \
    X(calloc, void *, (size_t k, size_t n), (k, n))                                                                    \
    X(realloc, void *, (void *p, size_t n), (p, n))                                                                    \
    X(memalign, void *, (size_t a, size_t n), (a, n))                                                                  \
    X(aligned_alloc, void *, (size_t a, size_t n), (a, n))                                                             \
    X(posix_memalign, int, (void **p, size_t a, size_t n), (p, a, n))                                                  \
    X(valloc, void *, (size_t n), (n))                                                                                 \
    X(pvalloc, void *, (size_t n), (n))                                                                                \
    X(malloc_usable_size, size_t, (void *p), (p))                                                                      \
    X(fopen, FILE *, (const char *path, const char *mode), (path, mode))                                               \
    X(fclose, int, (FILE * f), (f))                                                                                    \
    X(fflush, int, (FILE * f), (f))                                                                                    \
    X(ferror, int, (FILE * f), (f))                                                                                    \
    X(fread, size_t, (void *p, size_t size, size_t n, FILE *f), (p, size, n, f))                                       \
    X(fwrite, size_t, (const void *p, size_t size, size_t n, FILE *f), (p, size, n, f))                                \
    X(fgets, char *, (char *s, int n, FILE *f), (s, n, f))                                                             \
    X(fputc, int, (int c, FILE *f), (c, f))                                                                            \
    X(putc, int, (int c, FILE *f), (c, f))                                                                             \
    X(fputs, int, (const char *s, FILE *f), (s, f))                                                                    \
    X(putwc, wint, (wint c, FILE * f), (c, f))                                                                         \
    X(vfprintf, int, (FILE * f, const char *fmt, va_list ap), (f, fmt, ap))                                            \
    X(__vprintf_chk, int, (int flag, const char *fmt, va_list ap), (flag, fmt, ap))                                    \
    X(__vfprintf_chk, int, (FILE * f, int flag, const char *fmt, va_list ap), (f, flag, fmt, ap))                      \
    X(pthread_create, int, (thread_t * t, const void *attr, void *(*start)(void *), void *arg), (t, attr, start, arg)) \
    X(pthread_join, int, (thread_t t, void **result), (t, result))                                                     \
    X(pthread_detach, int, (thread_t t), (t))                                                                          \
    X(pthread_self, thread_t, (void), ())                                                                              \
    X(pthread_attr_init, int, (void *attr), (attr))                                                                    \
    X(pthread_attr_destroy, int, (void *attr), (attr))                                                                 \
    X(pthread_attr_setdetachstate, int, (void *attr, int state), (attr, state))                                        \
    X(pthread_attr_setscope, int, (void *attr, int scope), (attr, scope))                                              \
    X(pthread_key_create, int, (thread_key * key, void (*destroy)(void *)), (key, destroy))                            \
    X(__pthread_key_create, int, (thread_key * key, void (*destroy)(void *)), (key, destroy))                          \
    X(pthread_key_delete, int, (thread_key key), (key))                                                                \
    X(pthread_getspecific, void *, (thread_key key), (key))                                                            \
    X(pthread_setspecific, int, (thread_key key, const void *value), (key, value))                                     \
    X(pthread_once, int, (int *once, void (*init)(void)), (once, init))                                                \
    X(pthread_mutex_init, int, (void *m, const void *attr), (m, attr))                                                 \
    X(pthread_mutex_destroy, int, (void *m), (m))                                                                      \
    X(pthread_mutex_lock, int, (void *m), (m))                                                                         \
    X(pthread_mutex_trylock, int, (void *m), (m))                                                                      \
    X(pthread_mutex_unlock, int, (void *m), (m))                                                                       \
    X(pthread_cond_init, int, (void *c, const void *attr), (c, attr))                                                  \
    X(pthread_cond_destroy, int, (void *c), (c))                                                                       \
    X(pthread_cond_wait, int, (void *c, void *m), (c, m))                                                              \
    X(pthread_cond_broadcast, int, (void *c), (c))                                                                     \
    X(pthread_cond_signal, int, (void *c), (c))                                                                        \
    X(sem_init, int, (sem * s, int shared, unsigned value), (s, shared, value))                                        \
    X(sem_destroy, int, (sem * s), (s))                                                                                \
    X(sem_wait, int, (sem * s), (s))                                                                                   \
    X(sem_post, int, (sem * s), (s))

#define NOTHING(X)                                                                                                     \
    X(free, (void *p), (p))                                                                                            \
    X(perror, (const char *s), (s))

#define NEVER_RETURN(X)                                                                                                \
    X(exit, (int status), (status))                                                                                    \
    X(pthread_exit, (void *result), (result))

/* The process's definitions, filled once by axo_ref_bind before any other
 * library enters the namespace. */
#define SLOT(name, ret, params, args) static ret(*p_##name) params;
#define SLOT_VOID(name, params, args) static void(*p_##name) params;
FUNCTIONS(SLOT)
NOTHING(SLOT_VOID)
NEVER_RETURN(SLOT_VOID)

#define FORWARD(name, ret, params, args)                                                                               \
    EXPORT ret name params { return p_##name args; }
#define FORWARD_VOID(name, params, args)                                                                               \
    EXPORT void name params { p_##name args; }
#define FORWARD_NORETURN(name, params, args)                                                                           \
    EXPORT NORETURN void name params {                                                                                 \
        p_##name args;                                                                                                 \
        __builtin_unreachable();                                                                                       \
    }
FUNCTIONS(FORWARD)
NOTHING(FORWARD_VOID)
NEVER_RETURN(FORWARD_NORETURN)

EXPORT FILE *stdin, *stdout, *stderr;

EXPORT int fprintf(FILE *f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = p_vfprintf(f, fmt, ap);
    va_end(ap);
    return n;
}

EXPORT int __fprintf_chk(FILE *f, int flag, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = p___vfprintf_chk(f, flag, fmt, ap);
    va_end(ap);
    return n;
}

EXPORT int __printf_chk(int flag, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = p___vprintf_chk(flag, fmt, ap);
    va_end(ap);
    return n;
}

/* The slots of routines.c; the first is xerbla_'s. */
extern void *axo_ref_routes[AXO_REF_ROUTES] __attribute__((visibility("hidden")));

/* Takes every definition from lookup (the process's symbol lookup) and
 * answers null, or the first name it had no definition for; then nothing
 * is bound. */
EXPORT const char *axo_ref_bind(void *(*lookup)(const char *name)) {
#define NAME(name, ...) #name,
    static const char *const names[] = {FUNCTIONS(NAME) NOTHING(NAME) NEVER_RETURN(NAME) "stdin", "stdout", "stderr",
                                        "xerbla_"};
    enum { kNames = sizeof names / sizeof names[0] };
    void *found[kNames];
    for (unsigned i = 0; i < kNames; ++i)
        if ((found[i] = lookup(names[i])) == NULL)
            return names[i];
    unsigned i = 0;
#define TAKE(name, ...) p_##name = (__typeof__(p_##name))found[i++];
    FUNCTIONS(TAKE)
    NOTHING(TAKE)
    NEVER_RETURN(TAKE)
    stdin = *(FILE **)found[i++];
    stdout = *(FILE **)found[i++];
    stderr = *(FILE **)found[i++];
    __atomic_store_n(&axo_ref_routes[0], found[i], __ATOMIC_RELEASE);
    return NULL;
}
