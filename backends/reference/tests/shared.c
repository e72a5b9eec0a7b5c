/* The reference set on the process's heap, standard streams and threads,
 * through libaxo_rt.so.2.
 *
 *   ref_shared          runs every case of the table, each run in a process
 *                       of its own whose standard output and error are pipes,
 *                       and checks what it printed and how it ended
 *   ref_shared --checked   the same, every run under the C library's malloc
 *                       checking (skipped, status 77, where it is missing or
 *                       a sanitizer owns the heap)
 *   ref_shared CASE     runs one case
 *
 * Built a second time linked to the system's FFTW3, CBLAS and LAPACKE
 * directly (AXO_DIRECT), it runs the cases whose output is the same both
 * ways against the same table.  Run from the directory where the library
 * and the reference set lie together.  A run that does not end in time is
 * killed and fails. */
#define _GNU_SOURCE
#include <complex.h>
#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED 1
#else
#define SANITIZED 0
#endif

extern char **environ;

typedef double complex zcplx;

#ifdef AXO_DIRECT
#define DIRECT 1
#else
#define DIRECT 0
void *AXO_malloc(size_t, int);
void AXO_free(void *);
int64_t AXO_Mem_Stat(int *);
#endif
void dgesv_(const int *, const int *, double *, const int *, int *, double *, const int *, int *);
void cblas_dgemm(int, int, int, int, int, int, double, const double *, int, const double *, int, double, double *, int);
int LAPACKE_dgesv(int, int, int, double *, int, int *, double *, int);
void *fftw_malloc(size_t);
void *fftwf_malloc(size_t);
void fftw_free(void *);
void fftwf_free(void *);
void *fftw_alloc_complex(size_t);
void *fftw_alloc_real(size_t);
void *fftwf_alloc_complex(size_t);
void *fftwf_alloc_real(size_t);
int fftw_alignment_of(void *);
void *fftw_plan_dft_1d(int, zcplx *, zcplx *, int, unsigned);
void fftw_execute(void *);
void fftw_destroy_plan(void *);
void fftw_print_plan(void *);
void fftw_fprint_plan(void *, FILE *);
char *fftw_sprint_plan(void *);
char *fftw_export_wisdom_to_string(void);
void fftw_export_wisdom_to_file(FILE *);
int fftw_import_wisdom_from_file(FILE *);
void fftw_forget_wisdom(void);
int fftw_init_threads(void);
void fftw_plan_with_nthreads(int);
void fftw_cleanup_threads(void);

enum { kForward = -1, kEstimate = 1u << 6, kMeasure = 0, kWisdomOnly = 1u << 21 };

/* --- the cases: each runs in a process of its own -------------------------- */

static int problems;

static void problem(const char *fmt, const char *what) {
    printf("FAILED: ");
    printf(fmt, what);
    printf("\n");
    ++problems;
}

/* Every allocator with every release function: the bytes and blocks the
 * memory service counts while the block is held, and none after.  A release
 * the memory service does not own ends the process (or the sanitizer's
 * report does). */
#if !DIRECT
static void case_alloc(void) {
    static const struct {
        const char *name;
        size_t count, bytes;
    } allocators[] = {
        {"fftw_alloc_complex", 10, 160}, {"fftw_alloc_real", 10, 80}, {"fftwf_alloc_complex", 10, 80},
        {"fftwf_alloc_real", 10, 40},    {"fftw_malloc", 100, 100},   {"fftwf_malloc", 100, 100},
        {"AXO_malloc", 100, 100},
    };
    static const char *const releases[] = {"fftw_free", "fftwf_free", "AXO_free"};
    int pairs = 0, base_blocks;
    int64_t base = AXO_Mem_Stat(&base_blocks);
    for (unsigned a = 0; a < sizeof allocators / sizeof allocators[0]; ++a)
        for (unsigned r = 0; r < 3; ++r) {
            size_t n = allocators[a].count;
            void *p = a == 0   ? fftw_alloc_complex(n)
                      : a == 1 ? fftw_alloc_real(n)
                      : a == 2 ? fftwf_alloc_complex(n)
                      : a == 3 ? fftwf_alloc_real(n)
                      : a == 4 ? fftw_malloc(n)
                      : a == 5 ? fftwf_malloc(n)
                               : AXO_malloc(n, 64);
            if (p == NULL) {
                problem("%s gave no block", allocators[a].name);
                continue;
            }
            memset(p, 0x5a, allocators[a].bytes);
            int held_blocks, after_blocks;
            int64_t held = AXO_Mem_Stat(&held_blocks) - base;
            int aligned = fftw_alignment_of(p) == 0 && (uintptr_t)p % 64 == 0;
            (r == 0 ? fftw_free : r == 1 ? fftwf_free : AXO_free)(p);
            int64_t after = AXO_Mem_Stat(&after_blocks) - base;
            if (held != (int64_t)allocators[a].bytes || held_blocks - base_blocks != 1 || after != 0 ||
                after_blocks != base_blocks || !aligned) {
                char what[160];
                snprintf(what, sizeof what, "%s + %s: %lld bytes and %d blocks held, %lld and %d after%s",
                         allocators[a].name, releases[r], (long long)held, held_blocks - base_blocks, (long long)after,
                         after_blocks - base_blocks, aligned ? "" : ", not aligned to 64");
                problem("%s", what);
            }
            ++pairs;
        }
    printf("alloc: %d pairs\n", pairs);
}
#endif

/* Each allocation function with its own release function, as FFTW3 pairs
 * them: a block of the right size and alignment that the release takes. */
static void case_pairs(void) {
    enum { N = 100 };
    const struct {
        void *p;
        size_t bytes;
        void (*release)(void *);
    } blocks[] = {
        {fftw_malloc(N), N, fftw_free},
        {fftw_alloc_complex(N), N * 16, fftw_free},
        {fftw_alloc_real(N), N * 8, fftw_free},
        {fftwf_malloc(N), N, fftwf_free},
        {fftwf_alloc_complex(N), N * 8, fftwf_free},
        {fftwf_alloc_real(N), N * 4, fftwf_free},
    };
    enum { kBlocks = sizeof blocks / sizeof blocks[0] };
    for (int i = 0; i < kBlocks; ++i) {
        if (blocks[i].p == NULL || (uintptr_t)blocks[i].p % 16 != 0) {
            problem("%s", "an allocation gave no block aligned to 16");
            continue;
        }
        memset(blocks[i].p, 0x5a, blocks[i].bytes);
        blocks[i].release(blocks[i].p);
    }
    printf("pairs: %d freed\n", kBlocks);
}

/* LAPACKE's own report of a wrong argument, between two lines of the
 * program: all three in one stream, in order. */
static void case_lapacke(void) {
    double a[1] = {1}, b[1] = {1};
    int ipiv[1];
    printf("before\n");
    int info = LAPACKE_dgesv(0, 1, 1, a, 1, ipiv, b, 1);
    printf("returned %d\n", info);
}

#if !DIRECT
/* A wrong argument of a Fortran routine: the error handler's line on
 * standard error, and the routine returns. */
static void case_xerbla(void) {
    int n = -1, nrhs = 1, lda = 1, ldb = 1, ipiv[1], info = 0;
    double a[1] = {1}, b[1] = {1};
    dgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
    printf("returned, info %d\n", info);
}
#endif

/* A CBLAS error ends the process from inside the reference library: the
 * program's own output, still in its buffer, must come out. */
static void case_cblas_exit(void) {
    double a[1] = {1}, b[1] = {1}, c[1] = {0};
    printf("before\n");
    cblas_dgemm(0, 111, 111, 1, 1, 1, 1.0, a, 1, b, 1, 0.0, c, 1);
    printf("not reached\n");
}

/* The plan printed on stdout, into a string and into a temporary file read
 * back: the same text three times (the parent compares the first two). */
static void case_plan(void) {
    zcplx *x = fftw_malloc(sizeof(zcplx) * 16), *y = fftw_malloc(sizeof(zcplx) * 16);
    void *p = fftw_plan_dft_1d(16, x, y, kForward, kEstimate);
    printf("print: ");
    fftw_print_plan(p);
    printf("\n");
    char *s = fftw_sprint_plan(p);
    printf("sprint: %s\n", s != NULL ? s : "(null)");
    FILE *f = tmpfile();
    char back[4096] = "";
    if (f != NULL) {
        fftw_fprint_plan(p, f);
        rewind(f);
        size_t n = fread(back, 1, sizeof back - 1, f);
        back[n] = '\0';
        fclose(f);
    }
    if (s == NULL || strcmp(s, back) != 0)
        problem("fftw_fprint_plan wrote \"%s\", not the text of fftw_sprint_plan", back);
    free(s);
    fftw_destroy_plan(p);
    fftw_free(x);
    fftw_free(y);
}

/* The strings FFTW hands over to be freed come from the process's heap:
 * without a sanitizer they lie in the process's main heap (another copy of
 * the C library allocates elsewhere); under one, a free of another heap's
 * block is reported. */
static int in_main_heap(const void *p) {
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[512];
    unsigned long lo, hi;
    int in = 0;
    while (maps != NULL && !in && fgets(line, sizeof line, maps) != NULL)
        in = strstr(line, "[heap]") != NULL && sscanf(line, "%lx-%lx", &lo, &hi) == 2 && (uintptr_t)p >= lo &&
             (uintptr_t)p < hi;
    if (maps != NULL)
        fclose(maps);
    return in;
}

static void case_strings(void) {
    zcplx *x = fftw_malloc(sizeof(zcplx) * 32), *y = fftw_malloc(sizeof(zcplx) * 32);
    void *p = fftw_plan_dft_1d(32, x, y, kForward, kMeasure);
    char *wisdom = fftw_export_wisdom_to_string();
    char *plan = fftw_sprint_plan(p);
    if (wisdom == NULL || plan == NULL || wisdom[0] == '\0' || plan[0] == '\0') {
        problem("%s", "fftw_export_wisdom_to_string or fftw_sprint_plan gave no text");
        return;
    }
    if (!SANITIZED && !(in_main_heap(wisdom) && in_main_heap(plan)))
        problem("%s", "the strings do not lie in the process's heap");
    free(wisdom);
    free(plan);
    fftw_destroy_plan(p);
    fftw_free(x);
    fftw_free(y);
    printf("strings: freed\n");
}

/* Wisdom written to a stream of the program's and read back from it: a
 * plan that may come from wisdom alone exists again. */
static void case_wisdom(void) {
    zcplx *x = fftw_malloc(sizeof(zcplx) * 64), *y = fftw_malloc(sizeof(zcplx) * 64);
    fftw_destroy_plan(fftw_plan_dft_1d(64, x, y, kForward, kMeasure));
    FILE *f = tmpfile();
    if (f == NULL) {
        problem("%s", "no temporary file");
        return;
    }
    fftw_export_wisdom_to_file(f);
    long written = ftell(f);
    rewind(f);
    fftw_forget_wisdom();
    void *forgotten = fftw_plan_dft_1d(64, x, y, kForward, kWisdomOnly);
    int imported = fftw_import_wisdom_from_file(f);
    fclose(f);
    void *p = fftw_plan_dft_1d(64, x, y, kForward, kWisdomOnly);
    if (forgotten != NULL || !imported || p == NULL)
        problem("%s", "no plan from the wisdom read back");
    if (p != NULL)
        fftw_destroy_plan(p);
    fftw_free(x);
    fftw_free(y);
    printf("wisdom: %s\n", written > 0 ? "written and read back" : "nothing written");
}

static int threads_in_process(void) {
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    int n = 0;
    while (f != NULL && fgets(line, sizeof line, f) != NULL)
        if (sscanf(line, "Threads: %d", &n) == 1)
            break;
    if (f != NULL)
        fclose(f);
    return n;
}

/* A transform on four threads, then the threads' clean-up: the first call
 * of fftw_cleanup_threads in the process must come back. */
static void case_threads(void) {
    enum { N = 1 << 16 };
    if (!fftw_init_threads()) {
        problem("%s", "fftw_init_threads failed");
        return;
    }
    fftw_plan_with_nthreads(4);
    zcplx *x = fftw_malloc(sizeof(zcplx) * N), *y = fftw_malloc(sizeof(zcplx) * N);
    void *p = fftw_plan_dft_1d(N, x, y, kForward, kEstimate);
    for (int j = 0; j < N; ++j)
        x[j] = j == 1;
    fftw_execute(p);
    int threads = threads_in_process();
    double err = 0, pi = acos(-1.0);
    for (int k = 0; k < N; ++k)
        err = fmax(err, cabs(y[k] - cexp(-2 * pi * I * k / N)));
    fftw_destroy_plan(p);
    fftw_cleanup_threads();
    fftw_free(x);
    fftw_free(y);
    if (err > 1e-9)
        problem("%s", "the threaded transform is wrong");
    printf("threads: %s\n", threads > 1 ? "workers ran" : "no worker thread");
}

/* --- the table: what each case must print, and how it must end -------------- */

/* Judges stdout when it cannot be written out in advance; null: fine. */
typedef const char *(*judge_fn)(const char *out);

/* "print: T\nsprint: T\n" with the same plan text T, a non-empty one. */
static const char *same_plan_twice(const char *out) {
    const char *a = strncmp(out, "print: (", 8) == 0 ? out + 7 : NULL;
    const char *nl = a != NULL ? strchr(a, '\n') : NULL;
    if (nl == NULL || strncmp(nl + 1, "sprint: ", 8) != 0)
        return "no \"print: (...)\" line followed by a \"sprint: \" line";
    const char *b = nl + 9;
    size_t len = (size_t)(nl - a);
    if (strncmp(a, b, len) != 0 || strcmp(b + len, "\n") != 0)
        return "fftw_print_plan and fftw_sprint_plan gave different texts";
    return NULL;
}

/* Whether the C library's malloc checking is in this process. */
static void case_checker(void) {
    printf("checker: %s\n", dlopen("libc_malloc_debug.so.0", RTLD_LAZY | RTLD_NOLOAD) != NULL ? "loaded" : "absent");
}

/* The cases linked directly print the same, except the library's own
 * services and its error handler's message. */
static const struct row {
    const char *name;
    void (*run)(void);
    int runs, status;
    const char *out; /* exactly, unless judge is set */
    const char *err;
    judge_fn judge;
} table[] = {
#if !DIRECT
    {"alloc", case_alloc, 1, 0, "alloc: 21 pairs\n", "", NULL},
    {"xerbla", case_xerbla, 1, 0, "returned, info -1\n", "Parameter 1 to routine DGESV was incorrect\n", NULL},
#endif
    {"pairs", case_pairs, 1, 0, "pairs: 6 freed\n", "", NULL},
    {"lapacke", case_lapacke, 1, 0, "before\nWrong parameter 1 in LAPACKE_dgesv\nreturned -1\n", "", NULL},
    {"cblas_exit", case_cblas_exit, 1, 255, "before\n",
     "Parameter 1 to routine cblas_dgemm was incorrect\nIllegal layout setting, 0\n", NULL},
    {"plan", case_plan, 1, 0, NULL, "", same_plan_twice},
    {"strings", case_strings, 1, 0, "strings: freed\n", "", NULL},
    {"wisdom", case_wisdom, 1, 0, "wisdom: written and read back\n", "", NULL},
    {"threads", case_threads, 20, 0, "threads: workers ran\n", "", NULL},
};
enum { kCases = sizeof table / sizeof table[0], kSecondsPerRun = 10 };

/* --- the parent: one process per run, both streams through pipes ----------- */

struct text {
    char *p;
    size_t n, cap;
};

static void append(struct text *t, const char *p, size_t n) {
    if (t->n + n + 1 > t->cap) {
        t->cap = 2 * (t->n + n + 1);
        t->p = realloc(t->p, t->cap);
    }
    memcpy(t->p + t->n, p, n);
    t->n += n;
    t->p[t->n] = '\0';
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* Runs one case; its status (-1: killed for taking too long), stdout and
 * stderr. */
static int run_case(const char *self, const char *name, struct text *out, struct text *err) {
    int po[2], pe[2];
    if (pipe(po) != 0 || pipe(pe) != 0)
        return -2;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, po[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
    posix_spawn_file_actions_addclose(&fa, po[0]);
    posix_spawn_file_actions_addclose(&fa, pe[0]);
    char *argv[] = {(char *)self, (char *)name, NULL};
    pid_t pid;
    int spawned = posix_spawn(&pid, self, &fa, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(po[1]);
    close(pe[1]);
    if (spawned != 0) {
        close(po[0]);
        close(pe[0]);
        return -2;
    }
    struct pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
    struct text *into[2] = {out, err};
    int open_fds = 2, killed = 0;
    double deadline = now() + kSecondsPerRun;
    while (open_fds > 0) {
        int left = (int)((deadline - now()) * 1000);
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = 1;
            break;
        }
        if (poll(fds, 2, left) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                append(into[i], buf, (size_t)n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0)
            close(fds[i].fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* Puts every later run under malloc checking; a reason when it cannot be. */
static const char *check_malloc(const char *self) {
    if (SANITIZED)
        return "a sanitizer's allocator owns the heap";
    setenv("LD_PRELOAD", "libc_malloc_debug.so.0", 1);
    setenv("GLIBC_TUNABLES", "glibc.malloc.check=3", 1);
    struct text out = {0}, err = {0};
    append(&out, "", 0);
    append(&err, "", 0);
    int status = run_case(self, "checker", &out, &err);
    const char *why =
        status == 0 && strcmp(out.p, "checker: loaded\n") == 0 ? NULL : "libc_malloc_debug.so.0 is missing";
    free(out.p);
    free(err.p);
    return why;
}

static int parent(const char *self) {
    int checked = 0, failed = 0;
    for (int c = 0; c < kCases; ++c) {
        const struct row *r = &table[c];
        int bad_runs = 0;
        for (int run = 0; run < r->runs; ++run) {
            struct text out = {0}, err = {0};
            append(&out, "", 0);
            append(&err, "", 0);
            int status = run_case(self, r->name, &out, &err);
            const char *why = status == -1                 ? "did not end in time (killed)"
                              : status == -2               ? "could not be started"
                              : status != r->status        ? "ended with another status"
                              : strcmp(err.p, r->err) != 0 ? "printed other text on standard error"
                              : r->judge != NULL           ? r->judge(out.p)
                              : strcmp(out.p, r->out) != 0 ? "printed other text on standard output"
                                                           : NULL;
            if (why != NULL && bad_runs++ == 0)
                printf("FAILED: %s, run %d of %d: %s (status %d)\n--- stdout:\n%s--- stderr:\n%s---\n", r->name,
                       run + 1, r->runs, why, status, out.p, err.p);
            free(out.p);
            free(err.p);
        }
        ++checked;
        failed += bad_runs != 0;
        if (bad_runs == 0)
            printf("ok: %s (%d run%s)\n", r->name, r->runs, r->runs == 1 ? "" : "s");
        else if (r->runs > 1)
            printf("FAILED: %s in %d of %d runs\n", r->name, bad_runs, r->runs);
    }
    printf("shared: %d cases checked, %d failed\n", checked, failed);
    return failed != 0;
}

int main(int argc, char **argv) {
    const char *self = "/proc/self/exe";
    if (argc == 1)
        return parent(self);
    if (strcmp(argv[1], "--checked") == 0) {
        const char *why = check_malloc(self);
        if (why != NULL) {
            printf("shared: skipped, no malloc checking: %s\n", why);
            return 77;
        }
        printf("shared: under malloc checking\n");
        return parent(self);
    }
    if (strcmp(argv[1], "checker") == 0) {
        case_checker();
        return 0;
    }
    for (int c = 0; c < kCases; ++c)
        if (strcmp(argv[1], table[c].name) == 0) {
            table[c].run();
            return problems != 0;
        }
    fprintf(stderr, "usage: %s [CASE]\n", argv[0]);
    return 2;
}
