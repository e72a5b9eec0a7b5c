/* Opens the reference libraries of an interface layer on first use.
 *
 * The libraries of each width go into a link-map namespace of their own, so
 * their calls to one another (LAPACK to BLAS, LAPACKE and the matrix
 * generators to LAPACK) bind inside that namespace: never to the
 * dispatching library's exported names of the same spelling, nor to the
 * other width's libraries, which export the very same names.  The FFTW3
 * libraries share a third namespace, so their thread libraries bind to the
 * very instance of the transform library the layer calls.  The first
 * library of each namespace is libref_process.so, from this layer's own
 * directory, bound to the process's definitions before anything else
 * enters: through it the reference routines report their errors to the
 * process's xerbla_, and use the process's heap, standard streams and
 * thread functions instead of their namespace's copy of the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "refload.h"

#ifndef AXO_REF_LAYER
#define AXO_REF_LAYER "reference layer"
#endif

enum { kPerWidth = 4, kWidthLibs = 8, kLibs = 12, kNamespaces = 3 };

/* In the order of refgen.py's library keys. */
static const char *const sonames[kLibs] = {
    "libblas.so.3",   "liblapack.so.3",   "liblapacke.so.3",       "libtmglib.so.3",
    "libblas64.so.3", "liblapack64.so.3", "liblapacke64.so.3",     "libtmglib64.so.3",
    "libfftw3.so.3",  "libfftw3f.so.3",   "libfftw3_threads.so.3", "libfftw3f_threads.so.3",
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static void *handles[kLibs];
static Lmid_t namespaces[kNamespaces];
static int have_namespace[kNamespaces];

static void fail(const char *what, const char *detail) {
    fprintf(stderr, "%s: %s%s%s\n", AXO_REF_LAYER, what, detail ? ": " : "", detail ? detail : "");
    abort();
}

/* The process's definition of name, whoever asks: a lookup in the default
 * scope would be one of the asking library's namespace. */
static void *process_symbol(const char *name) {
    static void *program;
    if (program == NULL)
        program = dlopen(NULL, RTLD_LAZY);
    return program != NULL ? dlsym(program, name) : NULL;
}

/* A new namespace, opened with libref_process.so bound to the process. */
static void open_namespace(int w) {
    Dl_info self;
    char path[4096];
    void *h = NULL;
    if (dladdr((void *)axo_ref_fill, &self) != 0 && self.dli_fname != NULL) {
        const char *slash = strrchr(self.dli_fname, '/');
        int dir = slash != NULL ? (int)(slash - self.dli_fname + 1) : 0;
        snprintf(path, sizeof path, "%.*slibref_process.so", dir, self.dli_fname);
        h = dlmopen(LM_ID_NEWLM, path, RTLD_LAZY | RTLD_LOCAL);
    }
    if (h == NULL)
        h = dlmopen(LM_ID_NEWLM, "libref_process.so", RTLD_LAZY | RTLD_LOCAL);
    if (h == NULL)
        fail("cannot open libref_process.so", dlerror());
    const char *(*bind)(void *(*)(const char *)) = (const char *(*)(void *(*)(const char *)))dlsym(h, "axo_ref_bind");
    const char *missing = bind != NULL ? bind(process_symbol) : "axo_ref_bind";
    if (missing != NULL)
        fail("libref_process.so: no definition of", missing);
    if (dlinfo(h, RTLD_DI_LMID, &namespaces[w]) != 0)
        fail("libref_process.so: no namespace", dlerror());
    have_namespace[w] = 1;
}

static void *open_library(int lib) {
    int w = lib < kWidthLibs ? lib / kPerWidth : kNamespaces - 1;
    if (!have_namespace[w])
        open_namespace(w);
    void *h = dlmopen(namespaces[w], sonames[lib], RTLD_LAZY | RTLD_LOCAL);
    if (h == NULL) {
        const char *err = dlerror();
        fail("cannot open the reference library", err);
    }
    return h;
}

void *axo_ref_fill(void **slot) {
    unsigned i = (unsigned)(slot - axo_ref_slots);
    void *addr = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (addr != NULL)
        return addr;
    if (i >= axo_ref_count)
        fail("forwarder without a slot", NULL);

    pthread_mutex_lock(&lock);
    int lib = axo_ref_table[i].lib;
    if (handles[lib] == NULL) {
        void *h = open_library(lib);
        for (unsigned j = 0; j < axo_ref_count; ++j)
            if (axo_ref_table[j].lib == lib)
                __atomic_store_n(&axo_ref_slots[j], dlsym(h, axo_ref_table[j].symbol), __ATOMIC_RELEASE);
        handles[lib] = h;
    }
    addr = axo_ref_slots[i];
    pthread_mutex_unlock(&lock);

    if (addr == NULL) {
        char what[256];
        snprintf(what, sizeof what, "%s: no routine %s in %s", axo_ref_table[i].name, axo_ref_table[i].symbol,
                 sonames[lib]);
        fail(what, NULL);
    }
    return addr;
}
