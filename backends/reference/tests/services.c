/* The service entry points through libaxo_rt.so.2 into the reference core,
 * each answer checked.  Run from the directory where the library and the
 * reference set lie together.
 *
 * Scenarios that print or end the process run in a child whose standard
 * output is captured: the exit handler installed through the reference
 * set (no message of its own, then called by the exit path), verbose mode
 * switched on (the process goes on), and the default error handler. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* By value. */
void AXO_SET_EXIT_HANDLER(void (*)(int));
void AXO_Set_Exit_Handler(void (*)(int));
int AXO_Verbose(int);
int axo_serv_iface_verbose_mode(void);
int AXO_Verbose_Output_File(const char *);
int axo_serv_iface_verbose_output_file_mode(void);
void axo_serv_iface_print_verbose_info(int, const char *, double);
int AXO_Get_Max_Threads(void);
void AXO_Set_Num_Threads(int);
int AXO_Set_Num_Threads_Local(int);
int AXO_Domain_Get_Max_Threads(int);
void AXO_Domain_Set_Num_Threads(int, int);
void AXO_Set_Dynamic(int);
int AXO_Get_Dynamic(void);
void AXO_Set_Num_Stripes(int);
int AXO_Get_Num_Stripes(void);
int AXO_CBWR_Set(int);
int AXO_CBWR_Get(int);
int AXO_Enable_Instructions(int);
int AXO_Set_Env_Mode(int);
void AXO_Get_Version(void *);
void AXO_Get_Version_String(char *, int);
double dsecnd_(void);
float second_(void);
void AXO_Get_Cpu_Clocks(uint64_t *);
double AXO_Get_Cpu_Frequency(void);
void *AXO_malloc(size_t, int);
void *AXO_calloc(size_t, size_t, int);
void *AXO_realloc(void *, size_t);
void AXO_free(void *);
int64_t AXO_Mem_Stat(int *);
int64_t AXO_Peak_Mem_Usage(int);
int AXO_Set_Memory_Limit(int, size_t);
void **axo_serv_get_mpi_wrappers(void);
int cblas_idamin(int64_t, const double *, int64_t); /* served by no reference library */
/* By reference, as Fortran passes them. */
void axo_set_num_threads_(const int64_t *);
void *axo_malloc_(const int64_t *, const int64_t *);
void axo_free_(void *const *);
int axo_verbose_(const int *);
void axo_get_version_string_(char *, int);
int lsame_(const char *, const char *, int, int);
void dgesv_(const int *, const int *, double *, const int *, int *, double *, const int *, int *);
void dgemm_(const char *, const char *, const int *, const int *, const int *, const double *, const double *,
            const int *, const double *, const int *, const double *, double *, const int *, size_t, size_t);

/* The trailing int of the first two types is the length of the text, passed by value as Fortran
   compilers do; the text itself need not be terminated. */
typedef void (*xerbla_fn)(const char *, const int *, int);
typedef int (*progress_fn)(const int *, const int *, const char *, int);
typedef int (*pivot_fn)(const double *, double *, const double *);
xerbla_fn AXO_SET_XERBLA(xerbla_fn);
void axo_set_xerbla_interface(xerbla_fn);
progress_fn axo_set_progress_(progress_fn);
pivot_fn AXO_SET_PARDISO_PIVOT(pivot_fn);
void xerbla(const char *, const int *, int);
void xerbla_(const char *, const int *, int);
void XERBLA(const char *, const int *, int);
void XERBLA_(const char *, const int *, int);
void cdecl_xerbla(const char *, const int *, int);
void axo_serv_iface_xerbla(const char *, const int *, int);
int axo_progress_(const int *, const int *, const char *, int);
int cdecl_progress(const int *, const int *, const char *, int);
int AXO_PARDISO_PIVOT(const double *, double *, const double *);

#include "check.h"

/* Runs fn in a child with its output captured; the child's exit status
 * (-1: killed) and what it printed come back. */
static int in_child(void (*fn)(void), char *out, size_t size) {
    int fd[2];
    /* Text still buffered here would be copied by fork and could turn up in the child's captured
       output as well. */
    fflush(stdout);
    if (pipe(fd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        /* Standard output and standard error share one pipe, so the messages are captured
           whichever stream they use, in the order they are written. */
        dup2(fd[1], 1);
        dup2(fd[1], 2);
        fn();
        /* _exit does not flush stdio, so buffered text has to be pushed into the pipe first. A
           child that ends inside fn never gets here, and its own status is the one reported. */
        fflush(stdout);
        _exit(0);
    }
    /* The parent's copy of the write end must be closed before reading; while it stays open, read
       would never report the end of the output. */
    close(fd[1]);
    size_t n = 0;
    ssize_t got;
    /* Reads until the child's end of the pipe is closed or the buffer is full, keeping one byte
       for the terminator. A single read may return just part of the output, hence the loop. */
    while (n + 1 < size && (got = read(fd[0], out + n, size - 1 - n)) > 0)
        n += (size_t)got;
    out[n] = '\0';
    close(fd[0]);
    int st;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

/* --- the exit handler and verbose mode --------------------------------------- */

static int handled[4], nhandled;
/* Stores the first four statuses but counts every call, so a surplus of calls shows in the count
   without writing past the array. It is installed in child processes, so the parent's counters do
   not change. */
static void handler(int status) {
    if (nhandled < 4)
        handled[nhandled] = status;
    ++nhandled;
}

/* The exact line a call to the unserved routine must print. The scenarios expect it once, even
   where the handler is called twice. */
static const char kMissing[] = "Vexil AXO FATAL ERROR: Error on loading function cblas_idamin.\n";

/* Installing prints nothing and calls nothing; a later failure reaches the
 * handler (twice: resolver and stub) and the process goes on. */
static void handler_then_failure(void) {
    double x = 1;
    AXO_SET_EXIT_HANDLER(handler);
    printf("installed, handler calls %d\n", nhandled);
    /* With the handler returning, the call itself must return 0, and both handler calls must have
       received status 2. */
    int r = cblas_idamin(1, &x, 1);
    printf("returned %d, handler calls %d (%d %d)\n", r, nhandled, handled[0], handled[1]);
}

/* The handler removed again: the failure ends the process with status 2. */
static void handler_removed(void) {
    double x = 1;
    AXO_Set_Exit_Handler(handler);
    AXO_Set_Exit_Handler(NULL);
    cblas_idamin(1, &x, 1);
    /* Reached if the failing call returns; the extra line and the exit status 0 would then both
       make the parent's check fail. */
    printf("still running\n");
}

/* Prints what each call returns next to the mode in force afterwards. A successful call returns
   the mode before it, so the sequence 1, 0 gives 0 and then 1. The value 7 is refused with -1 and
   leaves mode 0, which the last call confirms by returning 0. */
static void verbose_on(void) {
    int zero = 0, one = 1;
    int r = AXO_Verbose(1);
    printf("AXO_Verbose(1) -> %d, mode %d\n", r, axo_serv_iface_verbose_mode());
    r = axo_verbose_(&zero);
    printf("axo_verbose_(&0) -> %d, mode %d\n", r, axo_serv_iface_verbose_mode());
    r = AXO_Verbose(7);
    printf("AXO_Verbose(7) -> %d, mode %d\n", r, axo_serv_iface_verbose_mode());
    printf("axo_verbose_(&1) -> %d\n", axo_verbose_(&one));
}

/* The children print and the parent compares, because counters raised by check in a child would be
   lost with it. The handler and the mode set in a child vanish in the same way, so the output file
   part starts from the parent's own state. */
static void exit_and_verbose(void) {
    char out[4096];
    int st = in_child(handler_then_failure, out, sizeof out);
    char want[512];
    /* The message must fall between the two printed lines: nothing at installation, one report at
       the call. */
    snprintf(want, sizeof want, "installed, handler calls 0\n%sreturned 0, handler calls 2 (2 2)\n", kMissing);
    check(st == 0 && strcmp(out, want) == 0, "AXO_SET_EXIT_HANDLER through the reference core, then a failure");
    if (st != 0 || strcmp(out, want) != 0)
        printf("  status %d, output:\n%s", st, out);

    st = in_child(handler_removed, out, sizeof out);
    check(st == 2 && strcmp(out, kMissing) == 0, "handler removed: the failure ends the process with status 2");

    st = in_child(verbose_on, out, sizeof out);
    check(st == 0 && strcmp(out, "AXO_Verbose(1) -> 0, mode 1\naxo_verbose_(&0) -> 1, mode 0\n"
                                 "AXO_Verbose(7) -> -1, mode 0\naxo_verbose_(&1) -> 0\n") == 0,
          "verbose mode: set, reported, refused values");
    if (st != 0 || failed)
        printf("  status %d, output:\n%s", st, out);

    /* Records go to the output file while verbose mode is on. */
    char path[] = "/tmp/axo-verbose-XXXXXX";
    /* mkstemp creates the file and writes the final name into path, which is why path is an array
       and not a pointer to a literal. The descriptor is closed at once because the service opens
       the file by name. */
    int fd = mkstemp(path);
    close(fd);
    check(AXO_Verbose_Output_File(path) == 0 && axo_serv_iface_verbose_output_file_mode() == 1,
          "verbose output file taken");
    check(AXO_Verbose_Output_File("/nonexistent/dir/file") == -1 && axo_serv_iface_verbose_output_file_mode() == 1,
          "an output file that cannot be opened is refused, the one before stays");
    /* Two records are sent, one with the mode off and one with it on; just the second may appear
       in the file. */
    AXO_Verbose(0);
    axo_serv_iface_print_verbose_info(1, "not printed", 1.0);
    AXO_Verbose(1);
    axo_serv_iface_print_verbose_info(3, "dgemm 64x64", 0.25);
    AXO_Verbose(0);
    /* The file is read back after the service has been switched away from it, with mode 0 showing
       that the switch took place. */
    check(AXO_Verbose_Output_File(NULL) == 0 && axo_serv_iface_verbose_output_file_mode() == 0,
          "back to standard output");
    FILE *f = fopen(path, "r");
    char text[256] = "";
    /* If the file cannot be opened, n is 0 and text stays empty, so the comparison below fails
       instead of reading through a null pointer. */
    size_t n = f != NULL ? fread(text, 1, sizeof text - 1, f) : 0;
    text[n] = '\0';
    if (f != NULL)
        fclose(f);
    unlink(path);
    check(strcmp(text, "AXO_VERBOSE [3] dgemm 64x64 0.250000s\n") == 0, "one record, only while verbose mode is on");
}

/* --- threads, modes, version, timers ------------------------------------------- */

static void threads_and_modes(void) {
    int64_t four = 4;
    AXO_Set_Num_Threads(8);
    axo_set_num_threads_(&four);
    check(AXO_Get_Max_Threads() == 1, "one thread whatever is asked");
    AXO_Domain_Set_Num_Threads(4, 1);
    check(AXO_Domain_Get_Max_Threads(1) == 1, "one thread in every domain");
    /* Each call returns the local count before it: 0 at first, then the 3 just set. The second
       call also puts the count back to 0, and && guarantees the order. */
    check(AXO_Set_Num_Threads_Local(3) == 0 && AXO_Set_Num_Threads_Local(0) == 3, "local count reported back");
    AXO_Set_Dynamic(0);
    check(AXO_Get_Dynamic() == 0, "dynamic adjustment kept");
    AXO_Set_Dynamic(1);
    /* This must come before the first AXO_Set_Num_Stripes, as it tests the initial value. */
    check(AXO_Get_Num_Stripes() == 1, "one stripe until set");
    AXO_Set_Num_Stripes(5);
    check(AXO_Get_Num_Stripes() == 5, "stripes kept");
    /* The three calls depend on running left to right: initial mode 1, a successful set returning
       0, then the new mode 7. */
    check(AXO_CBWR_Get(0) == 1 && AXO_CBWR_Set(7) == 0 && AXO_CBWR_Get(0) == 7, "reproducibility mode kept");
    check(AXO_Enable_Instructions(3) == 1, "instruction set accepted");
    check(AXO_Set_Env_Mode(1) == 0 && AXO_Set_Env_Mode(0) == 1, "environment mode reported back");
    check(lsame_("a", "A", 1, 1) == 1 && lsame_("n", "T", 1, 1) == 0, "LSAME ignores case");
    void **mpi = axo_serv_get_mpi_wrappers();
    /* The table holds untyped pointers, so the entry is cast to a function type before it is
       called. */
    check(mpi != NULL && ((long (*)(void *))mpi[61])(NULL) == -1, "MPI wrapper table without MPI answers -1");
}

static void version_and_timers(void) {
    /* The layout the service fills through its void pointer: four 32-bit integers, then four
       string pointers. Order and widths have to match what the library writes. */
    struct {
        int32_t major, minor, update, reserved;
        const char *status, *build, *processor, *platform;
    } v;
    /* Cleared first, so that a pointer the service leaves unset is still null and is caught by the
       check instead of being followed. */
    memset(&v, 0, sizeof v);
    AXO_Get_Version(&v);
    check(v.major == 2 && v.minor >= 0 && v.update >= 0 && v.build != NULL && strlen(v.build) == 8 &&
              v.status != NULL && v.platform != NULL,
          "version record");
    char c[64], full[256], f[300];
    memset(c, 'x', sizeof c);
    /* The expected text has 18 characters, so with its terminator it fills the 19 bytes offered
       exactly. The buffer was filled with 'x' so that a missing terminator would show. */
    AXO_Get_Version_String(c, 19);
    check(strcmp(c, "AXO reference core") == 0, "C version text cut to its buffer and terminated");
    AXO_Get_Version_String(full, sizeof full);
    size_t len = strlen(full);
    memset(f, 'x', sizeof f);
    axo_get_version_string_(f, 250);
    /* The Fortran form has no terminator: bytes len to 249 must be blanks, and byte 250 must still
       be 'x', which shows that nothing was written past the given length. The text must be shorter
       than 250 for there to be any padding to test. */
    int blank = len < 250;
    for (size_t i = len; blank && i < 250; ++i)
        blank = f[i] == ' ';
    check(strncmp(full, "AXO reference core 2.", 21) == 0 && strstr(full, v.build) != NULL &&
              memcmp(f, full, len) == 0 && blank && f[250] == 'x',
          "version text with the build; the Fortran form blank-padded to its length");

    uint64_t c0, c1;
    /* The seconds are read outside the clock readings, so both intervals contain the whole sleep
       of 20 ms. The lower bounds are 19 ms, or 19000000 ns, to allow some slack; the upper bound
       of 5 s leaves room for a busy machine. */
    double t0 = dsecnd_();
    AXO_Get_Cpu_Clocks(&c0);
    usleep(20000);
    AXO_Get_Cpu_Clocks(&c1);
    double t1 = dsecnd_();
    float s = second_();
    check(t0 >= 0 && t1 - t0 >= 0.019 && t1 - t0 < 5, "DSECND counts seconds");
    /* s is single precision and may round to slightly below t1, hence the margin of 0.01. */
    check(s >= t1 - 0.01 && s < t1 + 5, "SECOND on the same clock");
    check(c1 - c0 >= 19000000u && AXO_Get_Cpu_Frequency() == 1.0, "clocks in nanoseconds, 1 GHz");
}

/* --- memory ------------------------------------------------------------------------ */

static void memory(void) {
    /* The starting value -1 makes it visible that the block count is really written. The checks
       below use exact totals, so code run earlier in this process must leave no block in use. */
    int n = -1;
    int64_t base = AXO_Mem_Stat(&n);
    check(base == 0 && n == 0, "nothing in use at the start");

    unsigned char *a = AXO_malloc(1000, 128);
    double *z = AXO_calloc(100, sizeof(double), 4096);
    /* 48 is no power of two, so the block is expected on a 64-byte boundary. */
    void *odd = AXO_malloc(10, 48);
    int zeros = 1;
    for (int i = 0; z != NULL && i < 100; ++i)
        zeros &= z[i] == 0.0;
    check(a != NULL && (uintptr_t)a % 128 == 0 && z != NULL && (uintptr_t)z % 4096 == 0 && zeros && odd != NULL &&
              (uintptr_t)odd % 64 == 0,
          "aligned blocks, zeroed by calloc, 64 for an alignment that is no power of two");
    /* The sizes counted are those asked for, without padding: 1000 + 100 * 8 + 10 = 1810 bytes in
       three blocks. */
    check(AXO_Mem_Stat(&n) == 1810 && n == 3, "statistics: bytes and blocks in use");
    for (int i = 0; i < 1000; ++i)
        a[i] = (unsigned char)i;
    /* The call names no alignment, so the 128 from the first allocation has to be remembered with
       the block. From here on b replaces a, and the total grows by 2000 to 3810 with the block
       count unchanged. */
    unsigned char *b = AXO_realloc(a, 3000);
    int kept = b != NULL && (uintptr_t)b % 128 == 0;
    for (int i = 0; kept && i < 1000; ++i)
        kept = b[i] == (unsigned char)i;
    check(kept && AXO_Mem_Stat(&n) == 3810 && n == 3, "realloc keeps contents and alignment");
    check(AXO_Peak_Mem_Usage(0) >= 3810 && AXO_Peak_Mem_Usage(5) == -1, "peak usage");
    AXO_free(b);
    AXO_free(z);
    AXO_free(odd);
    /* Freeing a null pointer must be accepted and leave the statistics alone. */
    AXO_free(NULL);
    check(AXO_Mem_Stat(&n) == 0 && n == 0, "everything freed");
    /* Mode 1 returns the peak and then resets it. With nothing in use the next reading is 0, so
       the order of the two calls matters. */
    check(AXO_Peak_Mem_Usage(1) >= 3810 && AXO_Peak_Mem_Usage(0) == 0, "peak reset to the bytes in use");

    check(AXO_Set_Memory_Limit(0, 4096) == 1 && AXO_Set_Memory_Limit(1, 1) == 0, "limit taken, other types refused");
    /* small is allocated first and takes 4000 of the 4096 bytes. The 200 bytes of big would fit
       alone, but 4200 in total exceeds the limit. */
    void *small = AXO_malloc(4000, 64), *big = AXO_malloc(200, 64);
    check(small != NULL && big == NULL, "an allocation beyond the limit fails");
    AXO_free(small);
    /* A limit of 0 cannot mean that no bytes are allowed, since the allocations below must succeed
       after it. */
    AXO_Set_Memory_Limit(0, 0);

    /* Every power of two up to 1 MiB is honoured; above it there is no block. */
    int honoured = 1, refused = 1;
    /* 1 << 20 is 1 MiB, the last alignment that must work; 1 << 30 is the largest power of two an
       int holds. Both flags gather results over the loop, so one wrong alignment fails the check. */
    for (int k = 0; k <= 30; ++k) {
        void *p = AXO_malloc(100, 1 << k), *q = AXO_calloc(10, 10, 1 << k);
        if (k <= 20)
            honoured &= p != NULL && q != NULL && (uintptr_t)p % (1u << k) == 0 && (uintptr_t)q % (1u << k) == 0;
        else
            refused &= p == NULL && q == NULL;
        /* For refused alignments both pointers are null, which AXO_free accepts. */
        AXO_free(p);
        AXO_free(q);
    }
    check(honoured && refused && AXO_Mem_Stat(&n) == 0 && n == 0, "alignments up to 1 MiB, none above");

    int64_t size = 256, align = 256; /* 8-byte integers, as an ILP64 caller passes them */
    void *p = axo_malloc_(&size, &align);
    check(p != NULL && (uintptr_t)p % 256 == 0 && AXO_Mem_Stat(&n) == 256, "by-reference allocation");
    /* Takes the address of the pointer variable, not the pointer, as a Fortran caller would pass
       it. */
    axo_free_(&p);
    check(AXO_Mem_Stat(&n) == 0 && n == 0, "by-reference free");
}

/* --- callbacks ---------------------------------------------------------------------- */

static char seen[64];
/* Prints exactly len characters, so a blank-padded name keeps its blanks: "DGEMM " with length 6
   and info 8 gives "DGEMM :8". */
static void my_xerbla(const char *name, const int *info, int len) {
    snprintf(seen, sizeof seen, "%.*s:%d", len, name, *info);
}
static int my_progress(const int *thread, const int *step, const char *stage, int len) {
    (void)len;
    /* The result depends on each of the two integers and the text, so a matching sum shows that
       they arrived: 1 + 2 + 's' for stage "s". */
    return *thread + *step + stage[0];
}
static int my_pivot(const double *a, double *b, const double *eps) {
    *b = *a + *eps;
    /* 9 differs from the 0 and 1 that the default pivot routine returns in the checks below, so
       the answer tells which one ran. */
    return 9;
}

/* A wrong argument to a reference routine: reported through the error
 * handler, and the routine returns. */
static int bad_calls(void) {
    /* The same -1 is wrong in both calls: as the order, argument 1 of dgesv_, and as the leading
       dimension of a, argument 8 of dgemm_. The info returned comes from dgesv_, since dgemm_ has
       no such argument. */
    int n = -1, one = 1, ipiv[1], info = 0;
    double a[1] = {1}, b[1] = {1}, alpha = 1;
    dgesv_(&n, &one, a, &one, ipiv, b, &one, &info);
    dgemm_("N", "N", &one, &one, &one, &alpha, a, &n, a, &one, &alpha, b, &one, 1, 1);
    return info;
}

static void default_xerbla(void) {
    int info = 3;
    xerbla_("DGEMM ", &info, 6);
    /* The length 4 is shorter than the name, so the report must say LAPA: the length decides, not
       the terminator. The call before it has a trailing blank, which the default message drops. */
    XERBLA("LAPACKE", &info, 4);
    printf("info %d\n", bad_calls());
}

/* The default behaviour of each callback is tested before one is installed, and each is removed
   again after its test. Moving an installation ahead of the default checks would change their
   results. */
static void callbacks(void) {
    char out[512];
    int st = in_child(default_xerbla, out, sizeof out);
    check(st == 0 && strcmp(out, "Parameter 3 to routine DGEMM was incorrect\n"
                                 "Parameter 3 to routine LAPA was incorrect\n"
                                 "Parameter 1 to routine DGESV was incorrect\n"
                                 "Parameter 8 to routine DGEMM was incorrect\n"
                                 "info -1\n") == 0,
          "default error handler prints and returns, also for the reference routines' errors");
    if (st != 0 || failed)
        printf("  status %d, output:\n%s", st, out);

    check(AXO_SET_XERBLA(my_xerbla) == NULL, "no error handler installed at first");
    /* Each spelling gets its own info value, 10 to 15, and seen is emptied before each call. A
       spelling that does not reach the handler therefore leaves an empty string, not the report of
       the one before. */
    void (*const spellings[])(const char *, const int *, int) = {xerbla,  xerbla_,      XERBLA,
                                                                 XERBLA_, cdecl_xerbla, axo_serv_iface_xerbla};
    int all = 1;
    for (int i = 0; i < 6; ++i) {
        int info = 10 + i;
        char want[32];
        seen[0] = '\0';
        spellings[i]("ZHEEV", &info, 5);
        snprintf(want, sizeof want, "ZHEEV:%d", info);
        all &= strcmp(seen, want) == 0;
    }
    check(all, "every error handler spelling reaches the installed one");
    seen[0] = '\0';
    /* seen holds the latest report, so the one from dgemm_ has replaced that from dgesv_; the
       return value -1 still shows the error in dgesv_. */
    check(bad_calls() == -1 && strcmp(seen, "DGEMM :8") == 0, "the reference routines' errors reach it too");
    check(AXO_SET_XERBLA(NULL) == my_xerbla, "the installer returns the one before");
    axo_set_xerbla_interface(my_xerbla);
    /* The service form returns nothing, so its effect is read from what the next installer call
       hands back. That call also removes the handler. */
    check(AXO_SET_XERBLA(NULL) == my_xerbla, "service form installs too");

    int thread = 1, step = 2;
    check(axo_progress_(&thread, &step, "s", 1) == 0, "no progress callback: go on");
    check(axo_set_progress_(my_progress) == NULL && axo_progress_(&thread, &step, "s", 1) == 3 + 's' &&
              cdecl_progress(&thread, &step, "a", 1) == 3 + 'a',
          "progress callback installed and called");
    axo_set_progress_(NULL);

    /* The magnitude 1e-20 is below eps = 1e-8, so aii becomes eps and neg becomes -eps, each with
       return value 1. The pivot 2.0 is copied unchanged with return value 0. */
    double aii = 1e-20, bii = 0, eps = 1e-8, neg = -1e-20, big = 2.0;
    check(AXO_PARDISO_PIVOT(&aii, &bii, &eps) == 1 && bii == eps, "small pivot replaced by eps");
    check(AXO_PARDISO_PIVOT(&neg, &bii, &eps) == 1 && bii == -eps, "with its sign");
    check(AXO_PARDISO_PIVOT(&big, &bii, &eps) == 0 && bii == 2.0, "a large pivot stays");
    check(AXO_SET_PARDISO_PIVOT(my_pivot) == NULL && AXO_PARDISO_PIVOT(&big, &bii, &eps) == 9 && bii == 2.0 + eps,
          "pivot callback installed and called");
    AXO_SET_PARDISO_PIVOT(NULL);
}

int main(void) {
    /* Line buffering must be set before any output. It is inherited by the children, whose printed
       lines then reach the pipe as they end and keep their place among messages written by other
       means. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    exit_and_verbose();
    threads_and_modes();
    version_and_timers();
    memory();
    callbacks();
    printf("services: %d checks, %d failed\n", checks, failed);
    /* The exit status is 1 if at least one check failed, so a caller need not read the output. */
    return failed != 0;
}
