/* The reference core: every service routine the dispatching library looks
 * up, with the least behaviour a single-threaded backend can soundly have.
 *
 * Threads: one, whatever is asked; setters keep what they are given and
 * report it back.  Memory: blocks of the C library's aligned allocation
 * (alignments up to 1 MiB) with a small header in front (size, alignment),
 * counted in statistics and held to an optional limit; FFTW3's fftw_malloc
 * and fftw_free are this service too.  Timers: the monotonic system clock.
 * Callbacks and the exit handler: kept; the error handler, progress and
 * pivot services call the installed callback or do the default.
 *
 * Every exported name is an alias of a hidden function here, so the core
 * never calls itself through a name the dispatching library also exports.
 * By-reference integers are read as 4 bytes (for an 8-byte integer of an
 * ILP64 caller that is its low half); sizes and limits as 8 bytes. */
#define _GNU_SOURCE
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef AXO_REF_VERSION_MAJOR
#define AXO_REF_VERSION_MAJOR 2
#define AXO_REF_VERSION_MINOR 0
#define AXO_REF_VERSION_UPDATE 0
#endif
#ifndef AXO_REF_BUILD
#define AXO_REF_BUILD "unknown"
#endif

#define STR2(x) #x
#define STR(x) STR2(x)
#define HIDDEN static __attribute__((used))
#define EXPORT(name, target) extern __typeof__(target) name __attribute__((alias(#target), visibility("default")))

#define LOAD(v) __atomic_load_n(&(v), __ATOMIC_ACQUIRE)
#define STORE(v, x) __atomic_store_n(&(v), (x), __ATOMIC_RELEASE)
#define SWAP(v, x) __atomic_exchange_n(&(v), (x), __ATOMIC_ACQ_REL)

static int32_t rd32(const void *p) {
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
static int64_t rd64(const void *p) {
    int64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* --- version ---------------------------------------------------------------- */

/* The record AXO_GET_VERSION fills. */
struct axo_ref_version {
    int32_t major, minor, update, reserved;
    const char *status, *build, *processor, *platform;
};

static const char kVersionText[] =
    "AXO reference core " STR(AXO_REF_VERSION_MAJOR) "." STR(AXO_REF_VERSION_MINOR) "." STR(
        AXO_REF_VERSION_UPDATE) " build " AXO_REF_BUILD
                                " for x86-64 Linux (system reference BLAS and LAPACK, one thread)";

HIDDEN void get_version(struct axo_ref_version *v) {
    v->major = AXO_REF_VERSION_MAJOR;
    v->minor = AXO_REF_VERSION_MINOR;
    v->update = AXO_REF_VERSION_UPDATE;
    v->reserved = 0;
    v->status = "reference";
    v->build = AXO_REF_BUILD;
    v->processor = "x86-64, one code path";
    v->platform = "x86-64 Linux";
}

/* Fortran text: blank-padded to the hidden length, never terminated. */
HIDDEN void get_version_string_f(char *buf, int32_t len) {
    size_t n = strlen(kVersionText), room = len > 0 ? (size_t)len : 0;
    memcpy(buf, kVersionText, n < room ? n : room);
    if (n < room)
        memset(buf + n, ' ', room - n);
}

/* C text: cut to len - 1 characters and terminated. */
HIDDEN void get_version_string_c(char *buf, int32_t len) {
    if (buf == NULL || len <= 0)
        return;
    snprintf(buf, (size_t)len, "%s", kVersionText);
}

/* --- threads, stripes, reproducibility, instructions, environment ------------- */

static int32_t num_threads_set = 1, dynamic = 1, stripes, cbwr_mode = 1, env_mode;
static int32_t domain_threads[8];
static __thread int32_t local_threads;

HIDDEN int32_t get_max_threads(void) { return 1; }
HIDDEN void set_num_threads_v(int32_t n) { STORE(num_threads_set, n); }
HIDDEN void set_num_threads_r(const int32_t *n) { set_num_threads_v(rd32(n)); }
HIDDEN int32_t domain_get_max_threads_v(int32_t domain) {
    (void)domain;
    return 1;
}
HIDDEN int32_t domain_get_max_threads_r(const int32_t *domain) { return domain_get_max_threads_v(rd32(domain)); }
HIDDEN void domain_set_num_threads_v(int32_t n, int32_t domain) {
    if (domain >= 0 && domain < 8)
        STORE(domain_threads[domain], n);
}
HIDDEN void domain_set_num_threads_r(const int32_t *n, const int32_t *domain) {
    domain_set_num_threads_v(rd32(n), rd32(domain));
}
/* The calling thread's own count: returns the one it had (0: none). */
HIDDEN int32_t set_num_threads_local_v(int32_t n) {
    int32_t old = local_threads;
    local_threads = n;
    return old;
}
HIDDEN int32_t set_num_threads_local_r(const int32_t *n) { return set_num_threads_local_v(rd32(n)); }
HIDDEN int32_t get_dynamic(void) { return LOAD(dynamic); }
HIDDEN void set_dynamic_v(int32_t on) { STORE(dynamic, on != 0); }
HIDDEN void set_dynamic_r(const int32_t *on) { set_dynamic_v(rd32(on)); }
HIDDEN int32_t get_num_stripes(void) {
    int32_t s = LOAD(stripes);
    return s > 0 ? s : 1;
}
HIDDEN void set_num_stripes_v(int32_t n) { STORE(stripes, n); }
HIDDEN void set_num_stripes_r(const int32_t *n) { set_num_stripes_v(rd32(n)); }

/* One code path: every reproducibility mode gives the same results.  Set
 * keeps the mode and answers 0 (success); Get reports the mode kept (1 until
 * one is set) whatever it is asked; the automatic branch is 1. */
HIDDEN int32_t cbwr_set_v(int32_t mode) {
    STORE(cbwr_mode, mode);
    return 0;
}
HIDDEN int32_t cbwr_set_r(const int32_t *mode) { return cbwr_set_v(rd32(mode)); }
HIDDEN int32_t cbwr_get_v(int32_t what) {
    (void)what;
    return LOAD(cbwr_mode);
}
HIDDEN int32_t cbwr_get_r(const int32_t *what) { return cbwr_get_v(rd32(what)); }
HIDDEN int32_t cbwr_get_auto_branch(void) { return 1; }
HIDDEN int32_t enable_instructions_v(int32_t isa) {
    (void)isa;
    return 1;
}
HIDDEN int32_t enable_instructions_r(const int32_t *isa) { return enable_instructions_v(rd32(isa)); }
HIDDEN int32_t set_env_mode_v(int32_t mode) { return SWAP(env_mode, mode); }
HIDDEN int32_t set_env_mode_r(const int32_t *mode) { return set_env_mode_v(rd32(mode)); }

/* MPI: none.  The choice is accepted; the wrapper table's every routine
 * answers -1. */
static int32_t mpi_vendor;
static long no_mpi(void) { return -1; }
static void *const mpi_wrappers[128] = {[0 ... 127] = (void *)no_mpi};

HIDDEN int32_t set_mpi_v(int32_t vendor, const char *path) {
    (void)path;
    STORE(mpi_vendor, vendor);
    return 0;
}
HIDDEN int32_t set_mpi_r(const int32_t *vendor, const char *path) { return set_mpi_v(rd32(vendor), path); }
HIDDEN void *const *get_mpi_wrappers(void) { return mpi_wrappers; }

HIDDEN void finalize(void) {}
HIDDEN void free_buffers(void) {}
HIDDEN int32_t disable_fast_mm(void) { return 1; }

/* --- memory ------------------------------------------------------------------ */

/* In front of every block: its size and alignment, and where the C
 * library's allocation starts. */
struct block {
    size_t size, align, offset, magic;
};
enum { kHeader = sizeof(struct block) };
static const size_t kMagic = 0xa1105a10c0b10c5ull;

static size_t in_use, peak, blocks, limit;

/* The largest alignment honoured: a block costs at most this much in front
 * of it. */
enum { kMaxAlign = 1 << 20 };

/* A power of two up to kMaxAlign is the alignment, any other power of two
 * none (0: no block); a value that is no power of two gives 64. */
static size_t alignment(int64_t a) {
    if (a <= 0 || (a & (a - 1)) != 0)
        return 64;
    return a <= kMaxAlign ? (size_t)a : 0;
}

static void raise_peak(size_t now) {
    size_t p = LOAD(peak);
    while (now > p && !__atomic_compare_exchange_n(&peak, &p, now, 1, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
}

static void *allocate(size_t size, size_t align) {
    size_t prefix = align > kHeader ? align : kHeader;
    if (align == 0 || size > SIZE_MAX / 2 - prefix)
        return NULL;
    size_t cap = LOAD(limit);
    size_t now = __atomic_add_fetch(&in_use, size, __ATOMIC_ACQ_REL);
    if (cap != 0 && now > cap) {
        __atomic_sub_fetch(&in_use, size, __ATOMIC_ACQ_REL);
        return NULL;
    }
    void *base = NULL;
    if (posix_memalign(&base, align > sizeof(void *) ? align : sizeof(void *), prefix + size) != 0) {
        __atomic_sub_fetch(&in_use, size, __ATOMIC_ACQ_REL);
        return NULL;
    }
    char *user = (char *)base + prefix;
    struct block *b = (struct block *)(user - kHeader);
    b->size = size;
    b->align = align;
    b->offset = prefix;
    b->magic = kMagic;
    __atomic_add_fetch(&blocks, 1, __ATOMIC_ACQ_REL);
    raise_peak(now);
    return user;
}

/* The header of a block.  A pointer the service did not give out is the
 * caller's error, as with the C library's free: the bytes in front of it
 * are read all the same (which faults where nothing is mapped there), and
 * a block without the mark is neither released nor resized; whatever else
 * follows is undefined. */
static struct block *header(void *p) {
    struct block *b = (struct block *)((char *)p - kHeader);
    return b->magic == kMagic ? b : NULL;
}

static void release(void *p) {
    if (p == NULL)
        return;
    struct block *b = header(p);
    if (b == NULL)
        return;
    __atomic_sub_fetch(&in_use, b->size, __ATOMIC_ACQ_REL);
    __atomic_sub_fetch(&blocks, 1, __ATOMIC_ACQ_REL);
    b->magic = 0;
    free((char *)p - b->offset);
}

HIDDEN void *malloc_v(int64_t size, int32_t align) {
    return size < 0 ? NULL : allocate((size_t)size, alignment(align));
}
HIDDEN void *malloc_r(const int64_t *size, const int32_t *align) { return malloc_v(rd64(size), rd32(align)); }
HIDDEN void *calloc_v(int64_t num, int64_t size, int32_t align) {
    if (num < 0 || size < 0 || (size != 0 && (uint64_t)num > SIZE_MAX / 2 / (uint64_t)size))
        return NULL;
    size_t bytes = (size_t)num * (size_t)size;
    void *p = allocate(bytes, alignment(align));
    if (p != NULL)
        memset(p, 0, bytes);
    return p;
}
HIDDEN void *calloc_r(const int64_t *num, const int64_t *size, const int32_t *align) {
    return calloc_v(rd64(num), rd64(size), rd32(align));
}
/* A null block: a new one of alignment 64.  Size 0: the block is freed and
 * the result is null.  Otherwise a new block of the same alignment with the
 * old contents (as far as they fit); on failure the old block stays. */
HIDDEN void *realloc_v(void *p, int64_t size) {
    if (p == NULL)
        return malloc_v(size, 64);
    struct block *b = header(p);
    if (b == NULL || size < 0)
        return NULL;
    if (size == 0) {
        release(p);
        return NULL;
    }
    void *q = allocate((size_t)size, b->align);
    if (q == NULL)
        return NULL;
    memcpy(q, p, b->size < (size_t)size ? b->size : (size_t)size);
    release(p);
    return q;
}
HIDDEN void *realloc_r(void *const *p, const int64_t *size) { return realloc_v(*p, rd64(size)); }
HIDDEN void free_v(void *p) { release(p); }
HIDDEN void free_r(void *const *p) { release(*p); }
/* FFTW3's allocation pair: blocks of this service, aligned for any vector
 * unit, so fftw_free and AXO_free release each other's blocks and those of
 * the typed allocation functions (which come from AXO_malloc). */
HIDDEN void *fftw_malloc_v(size_t size) { return allocate(size, 64); }

/* Bytes in use; the number of blocks goes to *nblocks. */
HIDDEN int64_t mem_stat(int32_t *nblocks) {
    *nblocks = (int32_t)LOAD(blocks);
    return (int64_t)LOAD(in_use);
}
/* Mode 0: the most bytes in use at once so far; 1: the same, and the count
 * starts again from the bytes in use now; other modes: -1. */
HIDDEN int64_t peak_mem_usage_v(int32_t mode) {
    if (mode == 0)
        return (int64_t)LOAD(peak);
    if (mode == 1)
        return (int64_t)SWAP(peak, LOAD(in_use));
    return -1;
}
HIDDEN int64_t peak_mem_usage_r(const int32_t *mode) { return peak_mem_usage_v(rd32(mode)); }
/* Type 0: the most bytes the memory functions may hold at once (0: no
 * limit); answers 1.  Other types are refused with 0. */
HIDDEN int32_t set_memory_limit_v(int32_t type, int64_t bytes) {
    if (type != 0 || bytes < 0)
        return 0;
    STORE(limit, (size_t)bytes);
    return 1;
}
HIDDEN int32_t set_memory_limit_r(const int32_t *type, const int64_t *bytes) {
    return set_memory_limit_v(rd32(type), rd64(bytes));
}

/* --- timers and clocks --------------------------------------------------------- */

static struct timespec loaded;

__attribute__((constructor)) static void on_load(void) { clock_gettime(CLOCK_MONOTONIC, &loaded); }

static double since_load(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)(t.tv_sec - loaded.tv_sec) + 1e-9 * (double)(t.tv_nsec - loaded.tv_nsec);
}

HIDDEN double seconds_d(void) { return since_load(); }
HIDDEN float seconds_f(void) { return (float)since_load(); }
/* The clock counts nanoseconds of the monotonic clock: 1 GHz. */
HIDDEN void get_cpu_clocks(uint64_t *clocks) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    *clocks = (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}
HIDDEN double clocks_frequency(void) { return 1.0; }

/* --- verbose mode --------------------------------------------------------------- */

static int32_t verbose;
static FILE *verbose_file;
static int verbose_lock;

/* 0 or 1: kept, the mode before is returned; any other value: -1, nothing
 * changes. */
HIDDEN int32_t set_verbose_v(int32_t mode) { return mode == 0 || mode == 1 ? SWAP(verbose, mode) : -1; }
HIDDEN int32_t set_verbose_r(const int32_t *mode) { return set_verbose_v(rd32(mode)); }
HIDDEN int32_t verbose_mode(void) { return LOAD(verbose); }

static void take(void) {
    while (__atomic_exchange_n(&verbose_lock, 1, __ATOMIC_ACQUIRE))
        ;
}
static void give(void) { __atomic_store_n(&verbose_lock, 0, __ATOMIC_RELEASE); }

/* Records go to this file (appended) instead of standard output; a null or
 * empty name goes back to standard output.  0, or -1 when the file cannot
 * be opened (the one before stays). */
HIDDEN int32_t verbose_output_file(const char *path) {
    FILE *f = NULL;
    if (path != NULL && path[0] != '\0' && (f = fopen(path, "a")) == NULL)
        return -1;
    take();
    FILE *old = verbose_file;
    verbose_file = f;
    give();
    if (old != NULL)
        fclose(old);
    return 0;
}
HIDDEN int32_t verbose_output_file_mode(void) {
    take();
    int32_t on = verbose_file != NULL;
    give();
    return on;
}
/* One record, when verbose mode is on: kind, the text at the address (may
 * be null) and a time in seconds. */
HIDDEN void print_verbose_info(int32_t kind, const char *text, double seconds) {
    if (!LOAD(verbose))
        return;
    take();
    FILE *f = verbose_file != NULL ? verbose_file : stdout;
    fprintf(f, "AXO_VERBOSE [%d] %s %.6fs\n", kind, text != NULL ? text : "", seconds);
    fflush(f);
    give();
}

/* --- callbacks ------------------------------------------------------------------- */

typedef void (*xerbla_fn)(const char *, const int32_t *, int32_t);
typedef int32_t (*progress_fn)(const int32_t *, const int32_t *, const char *, int32_t);
typedef int32_t (*pivot_fn)(const double *, double *, const double *);
typedef void (*exit_fn)(int32_t);

static xerbla_fn user_xerbla;
static progress_fn user_progress;
static pivot_fn user_pivot;
static exit_fn exit_handler;

/* The installers keep the callback (null: the default again) and return
 * the one before. */
HIDDEN xerbla_fn set_xerbla(xerbla_fn f) { return SWAP(user_xerbla, f); }
HIDDEN void set_xerbla_interface(xerbla_fn f) { STORE(user_xerbla, f); }
HIDDEN progress_fn set_progress(progress_fn f) { return SWAP(user_progress, f); }
HIDDEN pivot_fn set_pardiso_pivot(pivot_fn f) { return SWAP(user_pivot, f); }
/* Kept: the dispatching library's exit path calls the handler it stored
 * itself before this routine was looked up. */
HIDDEN void set_exit_handler(exit_fn f) { STORE(exit_handler, f); }

/* The installed error handler, or the reference libraries' message on
 * standard error and back to the caller. */
HIDDEN void error_handler(const char *name, const int32_t *info, int32_t len) {
    xerbla_fn f = LOAD(user_xerbla);
    if (f != NULL) {
        f(name, info, len);
        return;
    }
    int n = len > 0 ? len : 0;
    while (n > 0 && name[n - 1] == ' ')
        --n;
    fprintf(stderr, "Parameter %d to routine %.*s was incorrect\n", rd32(info), n, name);
    fflush(stderr);
}

/* The installed progress callback, or 0: go on. */
HIDDEN int32_t progress_cb(const int32_t *thread, const int32_t *step, const char *stage, int32_t len) {
    progress_fn f = LOAD(user_progress);
    return f != NULL ? f(thread, step, stage, len) : 0;
}

/* The installed pivot callback, or: a pivot smaller than eps in magnitude
 * becomes eps with its sign (1), any other stays as it is (0). */
HIDDEN int32_t pivot_cb(const double *aii, double *bii, const double *eps) {
    pivot_fn f = LOAD(user_pivot);
    if (f != NULL)
        return f(aii, bii, eps);
    double a = *aii, e = *eps;
    if (a < e && a > -e) {
        *bii = a < 0 ? -e : e;
        return 1;
    }
    *bii = a;
    return 0;
}

/* LAPACK character comparison: the first characters, case ignored. */
HIDDEN int32_t same_letter(const char *a, const char *b, int32_t la, int32_t lb) {
    (void)la;
    (void)lb;
    return toupper((unsigned char)*a) == toupper((unsigned char)*b);
}

/* --- the exported names: every looked-up name of the service entries, and the
 * FFTW3 allocation pair ------------------------------------------------------------ */

EXPORT(axo_serv_iface_allocate, malloc_v);
EXPORT(AXO_CALLOC, calloc_r);
EXPORT(AXO_calloc, calloc_v);
EXPORT(AXO_CBWR_GET, cbwr_get_r);
EXPORT(AXO_CBWR_Get, cbwr_get_v);
EXPORT(AXO_CBWR_GET_AUTO_BRANCH, cbwr_get_auto_branch);
EXPORT(AXO_CBWR_SET, cbwr_set_r);
EXPORT(AXO_CBWR_Set, cbwr_set_v);
EXPORT(cdecl_pardiso_pivot, pivot_cb);
EXPORT(cdecl_progress, progress_cb);
EXPORT(cdecl_xerbla, error_handler);
EXPORT(xerbla, error_handler);
EXPORT(xerbla_, error_handler);
EXPORT(XERBLA, error_handler);
EXPORT(XERBLA_, error_handler);
EXPORT(axo_serv_iface_deallocate, free_v);
EXPORT(AXO_DISABLE_FAST_MM, disable_fast_mm);
EXPORT(AXO_DOMAIN_GET_MAX_THREADS, domain_get_max_threads_r);
EXPORT(AXO_Domain_Get_Max_Threads, domain_get_max_threads_v);
EXPORT(AXO_DOMAIN_SET_NUM_THREADS, domain_set_num_threads_r);
EXPORT(AXO_Domain_Set_Num_Threads, domain_set_num_threads_v);
EXPORT(DSECND, seconds_d);
EXPORT(axo_serv_iface_dsecnd, seconds_d);
EXPORT(AXO_ENABLE_INSTRUCTIONS, enable_instructions_r);
EXPORT(AXO_Enable_Instructions, enable_instructions_v);
EXPORT(AXO_FINALIZE, finalize);
EXPORT(AXO_FREE, free_r);
EXPORT(AXO_free, free_v);
EXPORT(AXO_FREE_BUFFERS, free_buffers);
EXPORT(axo_serv_iface_free, free_v);
EXPORT(AXO_GET_CLOCKS_FREQUENCY, clocks_frequency);
EXPORT(AXO_GET_CPU_CLOCKS, get_cpu_clocks);
EXPORT(AXO_GET_CPU_FREQUENCY, clocks_frequency);
EXPORT(AXO_GET_DYNAMIC, get_dynamic);
EXPORT(AXO_GET_MAX_CPU_FREQUENCY, clocks_frequency);
EXPORT(AXO_GET_MAX_THREADS, get_max_threads);
EXPORT(AXO_GET_NUM_STRIPES, get_num_stripes);
EXPORT(AXO_GET_VERSION, get_version);
EXPORT(AXO_GET_VERSION_STRING, get_version_string_f);
EXPORT(AXO_Get_Version_String, get_version_string_c);
EXPORT(LSAME, same_letter);
EXPORT(AXO_MALLOC, malloc_r);
EXPORT(AXO_malloc, malloc_v);
EXPORT(axo_serv_iface_malloc, malloc_v);
EXPORT(AXO_MEM_STAT, mem_stat);
EXPORT(AXO_PARDISO_PIVOT, pivot_cb);
EXPORT(axo_pardiso_pivot, pivot_cb);
EXPORT(axo_pardiso_pivot_, pivot_cb);
EXPORT(AXO_PARDISO_PIVOT_, pivot_cb);
EXPORT(AXO_PEAK_MEM_USAGE, peak_mem_usage_r);
EXPORT(AXO_Peak_Mem_Usage, peak_mem_usage_v);
EXPORT(AXO_PROGRESS, progress_cb);
EXPORT(axo_progress, progress_cb);
EXPORT(axo_progress_, progress_cb);
EXPORT(AXO_PROGRESS_, progress_cb);
EXPORT(AXO_REALLOC, realloc_r);
EXPORT(AXO_realloc, realloc_v);
EXPORT(SECOND, seconds_f);
EXPORT(AXO_SET_DYNAMIC, set_dynamic_r);
EXPORT(AXO_Set_Dynamic, set_dynamic_v);
EXPORT(AXO_SET_ENV_MODE, set_env_mode_r);
EXPORT(AXO_Set_Env_Mode, set_env_mode_v);
EXPORT(AXO_SET_MEMORY_LIMIT, set_memory_limit_r);
EXPORT(AXO_Set_Memory_Limit, set_memory_limit_v);
EXPORT(AXO_SET_MPI, set_mpi_r);
EXPORT(AXO_Set_mpi, set_mpi_v);
EXPORT(AXO_SET_NUM_STRIPES, set_num_stripes_r);
EXPORT(AXO_Set_Num_Stripes, set_num_stripes_v);
EXPORT(AXO_SET_NUM_THREADS, set_num_threads_r);
EXPORT(AXO_Set_Num_Threads, set_num_threads_v);
EXPORT(AXO_SET_NUM_THREADS_LOCAL, set_num_threads_local_r);
EXPORT(AXO_Set_Num_Threads_Local, set_num_threads_local_v);
EXPORT(AXO_SET_PARDISO_PIVOT, set_pardiso_pivot);
EXPORT(AXO_SET_PROGRESS, set_progress);
EXPORT(AXO_SET_XERBLA, set_xerbla);
EXPORT(axo_set_xerbla_interface, set_xerbla_interface);
EXPORT(AXO_THREAD_FREE_BUFFERS, free_buffers);
EXPORT(AXO_VERBOSE, set_verbose_r);
EXPORT(AXO_Verbose, set_verbose_v);
EXPORT(axo_serv_iface_print_verbose_info, print_verbose_info);
EXPORT(axo_serv_iface_verbose_mode, verbose_mode);
EXPORT(AXO_VERBOSE_OUTPUT_FILE, verbose_output_file);
EXPORT(AXO_Verbose_Output_File, verbose_output_file);
EXPORT(axo_serv_iface_verbose_output_file_mode, verbose_output_file_mode);
EXPORT(axo_serv_iface_xerbla, error_handler);
EXPORT(axo_serv_get_mpi_wrappers, get_mpi_wrappers);
EXPORT(AXO_SET_EXIT_HANDLER, set_exit_handler);
EXPORT(fftw_malloc, fftw_malloc_v);
EXPORT(fftwf_malloc, fftw_malloc_v);
EXPORT(fftw_free, free_v);
EXPORT(fftwf_free, free_v);
