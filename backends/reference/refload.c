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
 * process's xerbla_, call the program's own definitions of the other
 * routines a program may replace, and use the process's heap, standard
 * streams and thread functions instead of their namespace's copy of the C
 * library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "refload.h"
#include "routines.h"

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

/* An address of a library's dynamic section: the dynamic linker has
 * relocated some entries in place, others hold the offset. */
static const void *dyn_address(const struct link_map *m, ElfW(Addr) p) {
    return (const void *)(p < m->l_addr ? m->l_addr + p : p);
}

/* The version under which the process's C library defines name by default,
 * the one every library linked against it imports; null when it has none
 * (or its tables cannot be read). */
static const char *libc_version(const char *name) {
    static const struct link_map *libc;
    if (libc == NULL) {
        void *h = dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD);
        struct link_map *m = NULL;
        if (h == NULL || dlinfo(h, RTLD_DI_LINKMAP, &m) != 0)
            return NULL;
        libc = m; /* the C library stays loaded: no dlclose */
    }
    const ElfW(Sym) *syms = NULL;
    const char *strs = NULL;
    const ElfW(Half) *versym = NULL;
    const char *verdef = NULL;
    const uint32_t *gnu_hash = NULL;
    for (const ElfW(Dyn) *d = libc->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_SYMTAB)
            syms = dyn_address(libc, d->d_un.d_ptr);
        else if (d->d_tag == DT_STRTAB)
            strs = dyn_address(libc, d->d_un.d_ptr);
        else if (d->d_tag == DT_VERSYM)
            versym = dyn_address(libc, d->d_un.d_ptr);
        else if (d->d_tag == DT_VERDEF)
            verdef = dyn_address(libc, d->d_un.d_ptr);
        else if (d->d_tag == DT_GNU_HASH)
            gnu_hash = dyn_address(libc, d->d_un.d_ptr);
    }
    if (syms == NULL || strs == NULL || versym == NULL || verdef == NULL || gnu_hash == NULL)
        return NULL;

    uint32_t h = 5381;
    for (const unsigned char *c = (const unsigned char *)name; *c != '\0'; ++c)
        h = h * 33 + *c;
    uint32_t nbuckets = gnu_hash[0], first = gnu_hash[1], bloom_words = gnu_hash[2];
    const uint32_t *buckets = gnu_hash + 4 + bloom_words * (sizeof(ElfW(Addr)) / 4);
    const uint32_t *chain = buckets + nbuckets;
    uint32_t i = nbuckets != 0 ? buckets[h % nbuckets] : 0;
    if (i < first)
        return NULL;
    for (;; ++i) {
        uint32_t ch = chain[i - first];
        ElfW(Half) v = versym[i];
        if ((ch | 1) == (h | 1) && syms[i].st_shndx != SHN_UNDEF && (v & 0x8000) == 0 && v > 1 &&
            strcmp(strs + syms[i].st_name, name) == 0) {
            for (const char *e = verdef;; e += ((const ElfW(Verdef) *)e)->vd_next) {
                const ElfW(Verdef) *vd = (const ElfW(Verdef) *)e;
                if (vd->vd_ndx == v)
                    return strs + ((const ElfW(Verdaux) *)(e + vd->vd_aux))->vda_name;
                if (vd->vd_next == 0)
                    return NULL;
            }
        }
        if (ch & 1)
            return NULL;
    }
}

/* The object p lies in, by its address range alone: dladdr would also
 * search its symbol table for the nearest name, a walk through all of it. */
static const struct link_map *object_of(const void *p) {
    struct dl_find_object found;
    return _dl_find_object((void *)p, &found) == 0 ? found.dlfo_link_map : NULL;
}

/* The process's definition of name, whoever asks: a lookup in the default
 * scope would be one of the asking library's namespace.  The process's own
 * calls import the name under the C library's version of it and reach the
 * first library that defines it under that version (a checking allocator
 * defines malloc only so, not as the default version) or without one (a
 * sanitizer's or a preloaded allocator's): of the two lookups, the answer
 * of the library that comes first. */
static void *process_symbol(const char *name) {
    static void *program;
    if (program == NULL)
        program = dlopen(NULL, RTLD_LAZY);
    if (program == NULL)
        return NULL;
    const char *version = libc_version(name);
    void *versioned = version != NULL ? dlvsym(program, name, version) : NULL;
    void *plain = dlsym(program, name);
    if (versioned == NULL || plain == NULL || versioned == plain)
        return versioned != NULL ? versioned : plain;
    const struct link_map *a = object_of(versioned), *b = object_of(plain), *m = NULL;
    if (dlinfo(program, RTLD_DI_LINKMAP, &m) != 0)
        return plain;
    for (; m != NULL; m = m->l_next)
        if (m == a || m == b)
            return m == a ? versioned : plain;
    return plain;
}

/* The routines a program may replace, by slot; xerbla_ (slot 0) is bound
 * with the rest of the process's definitions. */
static const struct {
    const char *name, *wide;
} replaceable[] = {
#define REPLACEABLE(i, name, wide) [i] = {#name, #wide},
    AXO_REF_ROUTINES(REPLACEABLE)
};

static int (*route[kNamespaces])(int routine, void *f);
static unsigned char routed[kNamespaces][AXO_REF_ROUTES];

/* The program's own definition of name: not the dispatching library's
 * entry of that name nor this layer's forwarder, which lead back into a
 * namespace of reference libraries. */
static void *program_routine(const char *name) {
    static const struct link_map *dispatcher, *self;
    if (self == NULL) {
        void *h = dlopen(AXO_REF_DISPATCHER, RTLD_LAZY | RTLD_NOLOAD);
        struct link_map *m = NULL;
        if (h != NULL && dlinfo(h, RTLD_DI_LINKMAP, &m) == 0)
            dispatcher = m;
        if (h != NULL)
            dlclose(h);
        self = object_of((void *)axo_ref_fill);
    }
    void *f = process_symbol(name);
    const struct link_map *m = f != NULL ? object_of(f) : NULL;
    return f != NULL && (m == NULL || (m != dispatcher && m != self)) ? f : NULL;
}

/* Namespace w calls the program's definition of each replaceable routine
 * under the program's name for the namespace's integer width: the plain
 * name where the layer's plain names have that width (first), the _64 name
 * in the 8-byte namespace.  The transforms' namespace calls none. */
static void route_program(int w) {
    if (w == kNamespaces - 1)
        return;
    for (int r = 1; r < AXO_REF_ROUTES; ++r) {
        const char *names[2] = {(w == 1) == (axo_ref_wide != 0) ? replaceable[r].name : NULL,
                                w == 1 ? replaceable[r].wide : NULL};
        for (int k = 0; k < 2 && !routed[w][r]; ++k) {
            void *f = names[k] != NULL ? program_routine(names[k]) : NULL;
            if (f != NULL && route[w](r, f))
                routed[w][r] = 1;
        }
    }
}

/* The routines the program left to the namespace: the copy of the library
 * just opened (or of one it depends on), before any of its routines runs. */
static void route_own(int w, void *h) {
    if (w == kNamespaces - 1)
        return;
    for (int r = 1; r < AXO_REF_ROUTES; ++r) {
        void *f = routed[w][r] ? NULL : dlsym(h, replaceable[r].name);
        if (f != NULL && route[w](r, f))
            routed[w][r] = 1;
    }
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
    if ((route[w] = (int (*)(int, void *))dlsym(h, "axo_ref_route")) == NULL)
        fail("libref_process.so: no definition of", "axo_ref_route");
    route_program(w);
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
    route_own(w, h);
    return h;
}

static int name_character(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

/* How many of the first n characters at p are a name's. */
static size_t name_run(const char *p, size_t n) {
    size_t k = 0;
    while (k < n && name_character((unsigned char)p[k]))
        ++k;
    return k;
}

/* The name ends at its first other character (a C string's NUL, a Fortran
 * variable's blank padding).  The bytes up to the end of the first page are
 * the caller's to read; past it, the rest is copied by the kernel, which
 * fails where the next page cannot be read: the name then ends there.  A
 * 4 KiB step is a page boundary or lies inside a page. */
size_t axo_ref_name_length(const char *name) {
    enum { kPage = 4096 };
    size_t first = kPage - ((uintptr_t)name & (kPage - 1));
    if (first > AXO_REF_NAME_MAX)
        first = AXO_REF_NAME_MAX;
    size_t n = name_run(name, first);
    if (n < first || n == AXO_REF_NAME_MAX)
        return n;
    char rest[AXO_REF_NAME_MAX];
    struct iovec local = {rest, AXO_REF_NAME_MAX - n}, remote = {(void *)(name + n), AXO_REF_NAME_MAX - n};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != (ssize_t)local.iov_len)
        return n;
    return n + name_run(rest, local.iov_len);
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
