/* The ILAENV family's answers for a table of enquiries, each routine name
 * given five ways: as a C string, as a blank-padded variable, in lower case,
 * across the boundary of two readable pages, and as the last bytes of a
 * page whose next page cannot be read.  Prints one line per answer; the
 * lengths passed are the names' own.
 *
 *   ref_ilaenv          the plain names, 4-byte integers
 *   ref_ilaenv 64       the _64 names
 *   ref_ilaenv ilp64    the plain names under the ILP64 layer: 8-byte integers
 *
 * Built linked to the system's LAPACK directly (AXO_DIRECT), or to its
 * 8-byte LAPACK (AXO_DIRECT_WIDE: the plain names take 8-byte integers), it
 * must print the same lines. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#if defined(AXO_DIRECT) || defined(AXO_DIRECT_WIDE)
#define DIRECT 1
#else
#define DIRECT 0
#endif

/* Every integer through its address; the result in the low 4 bytes for
 * 4-byte integers. */
#define ROUTINE(name)                                                                                                  \
    int64_t name(const void *, const char *, const char *, const void *, const void *, const void *, const void *,     \
                 size_t, size_t);
ROUTINE(ilaenv_)
ROUTINE(ilaenv2stage_)
ROUTINE(iparam2stage_)
ROUTINE(iparmq_)
#if !DIRECT
ROUTINE(ilaenv_64_)
ROUTINE(ilaenv2stage_64_)
ROUTINE(iparam2stage_64_)
ROUTINE(iparmq_64_)
#endif

typedef int64_t routine(const void *, const char *, const char *, const void *, const void *, const void *,
                        const void *, size_t, size_t);

enum { ILAENV, ILAENV2STAGE, IPARAM2STAGE, IPARMQ };
static const char *const routine_names[] = {"ILAENV", "ILAENV2STAGE", "IPARAM2STAGE", "IPARMQ"};
static routine *const plain[] = {ilaenv_, ilaenv2stage_, iparam2stage_, iparmq_};
#if !DIRECT
static routine *const twins[] = {ilaenv_64_, ilaenv2stage_64_, iparam2stage_64_, iparmq_64_};
#endif

static const struct enquiry {
    int routine, ispec;
    const char *name, *opts;
    int64_t n[4];
} table[] = {
    /* block sizes, least block sizes, crossover points */
    {ILAENV, 1, "DGETRF", " ", {1000, -1, -1, -1}},
    {ILAENV, 1, "DSYTRD", "U", {1000, -1, -1, -1}},
    {ILAENV, 1, "ZHETRD", "L", {1000, -1, -1, -1}},
    {ILAENV, 1, "DPOTRF", "U", {1000, -1, -1, -1}},
    {ILAENV, 1, "SGEQRF", " ", {1000, 1000, -1, -1}},
    {ILAENV, 1, "DORMQR", "LN", {1000, 1000, 1000, -1}},
    {ILAENV, 1, "CGEBRD", " ", {1000, 1000, -1, -1}},
    {ILAENV, 1, "DSYTRF", "U", {1000, -1, -1, -1}},
    {ILAENV, 1, "DGETRF_PADDED_NAME", " ", {1000, -1, -1, -1}},
    {ILAENV, 2, "DGEQRF", " ", {1000, 1000, -1, -1}},
    {ILAENV, 2, "DORGQR", " ", {1000, 1000, 1000, -1}},
    {ILAENV, 3, "DGEQRF", " ", {1000, 1000, -1, -1}},
    {ILAENV, 3, "ZUNGQR", " ", {1000, 1000, 1000, -1}},
    {ILAENV, 6, "DGESVD", "NN", {1000, 500, -1, -1}},
    {ILAENV, 8, "DHSEQR", "EN", {1000, 1, 1000, -1}},
    {ILAENV, 12, "DHSEQR", "EN", {1000, 1, 1000, 1000}},
    {ILAENV, 13, "DHSEQR", "EN", {1000, 1, 1000, 1000}},
    {ILAENV, 15, "ZHSEQR", "SV", {1000, 1, 1000, 1000}},
    {ILAENV, 16, "DGGHD3", "VV", {1000, 1, 1000, 1000}},
    /* the two-stage reductions */
    {ILAENV2STAGE, 1, "DSYTRD_2STAGE", "N", {1000, -1, -1, -1}},
    {ILAENV2STAGE, 2, "DSYTRD_2STAGE", "N", {1000, 32, -1, -1}},
    {ILAENV2STAGE, 3, "ZHETRD_2STAGE", "V", {1000, 32, 16, -1}},
    {ILAENV2STAGE, 4, "DSYTRD_2STAGE", "N", {1000, 64, 32, -1}},
    {ILAENV2STAGE, 5, "SSYTRD_2STAGE", "N", {1000, 64, 32, -1}},
    {IPARAM2STAGE, 17, "DSYTRD_2STAGE", "N", {1000, -1, -1, -1}},
    {IPARAM2STAGE, 18, "ZHETRD_2STAGE", "N", {1000, 32, -1, -1}},
    {IPARAM2STAGE, 19, "DSYTRD_SB2ST", "N", {1000, 32, 16, -1}},
    {IPARAM2STAGE, 20, "DSYTRD_2STAGE", "N", {1000, 64, 32, -1}},
    {IPARAM2STAGE, 20, "ZHETRD_2STAGE", "V", {120, 16, 8, -1}},
    {IPARAM2STAGE, 21, "CHETRD_HB2ST", "N", {1000, 64, 32, -1}},
    /* IPARMQ over the sizes of the active block (IHI - ILO + 1) */
    {IPARMQ, 12, "DHSEQR", "EN", {1000, 1, 1000, 1000}},
    {IPARMQ, 13, "DLAQR0", "EN", {100, 1, 100, 100}},
    {IPARMQ, 13, "ZLAQR0", "EN", {800, 1, 800, 800}},
    {IPARMQ, 14, "DHSEQR", "SV", {1000, 1, 1000, 1000}},
    {IPARMQ, 15, "DHSEQR", "EN", {20, 1, 20, 20}},
    {IPARMQ, 15, "DHSEQR", "EN", {100, 1, 100, 100}},
    {IPARMQ, 15, "DHSEQR", "EN", {400, 1, 400, 400}},
    {IPARMQ, 15, "DHSEQR", "EN", {2000, 1, 2000, 2000}},
    {IPARMQ, 15, "SHSEQR", "EN", {8000, 1, 8000, 8000}},
    {IPARMQ, 16, "DGGHRD", "VV", {1000, 1, 1000, 1000}},
    {IPARMQ, 16, "ZGGHD3", "VV", {1000, 1, 1000, 1000}},
    {IPARMQ, 16, "DTREXC", "V", {1000, 1, 1000, 1000}},
    {IPARMQ, 16, "DLAQR4", "EN", {100, 1, 100, 100}},
    {IPARMQ, 16, "DHSEQR", "EN", {1000, 1, 1000, 1000}},
};

enum { kPadded = 24, kPage = 4096 };

/* The name as the caller holds it under each form, and its length. */
enum { STRING, PADDED, LOWER, PAGE_CROSS, PAGE_END, FORMS };
static const char *const form_names[] = {"string", "padded", "lower", "page-cross", "page-end"};

/* pages: two readable pages, then one that is not. */
static const char *spell(int form, const char *name, char *padded, char *pages, size_t *len) {
    size_t n = strlen(name);
    *len = n;
    switch (form) {
    case PADDED:
        memset(padded, ' ', kPadded);
        memcpy(padded, name, n);
        *len = kPadded;
        return padded;
    case LOWER:
        for (size_t i = 0; i <= n; ++i)
            padded[i] = name[i] >= 'A' && name[i] <= 'Z' ? (char)(name[i] - 'A' + 'a') : name[i];
        return padded;
    case PAGE_CROSS:
        memcpy(pages + kPage - 3, name, n + 1);
        return pages + kPage - 3;
    case PAGE_END:
        memcpy(pages + 2 * kPage - n, name, n);
        return pages + 2 * kPage - n;
    default:
        return name;
    }
}

int main(int argc, char **argv) {
    int twin = argc > 1 && strcmp(argv[1], "64") == 0;
    int wide = twin || (argc > 1 && strcmp(argv[1], "ilp64") == 0);
#ifdef AXO_DIRECT_WIDE
    wide = 1;
#endif
    routine *const *routines = plain;
#if !DIRECT
    if (twin)
        routines = twins;
#endif
    char *pages = mmap(NULL, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(pages + 2 * kPage, kPage, PROT_NONE) != 0) {
        perror("FAILED: mmap");
        return 1;
    }
    int lines = 0;
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
        const struct enquiry *q = &table[i];
        int64_t wide_args[5] = {q->ispec, q->n[0], q->n[1], q->n[2], q->n[3]};
        int32_t narrow_args[5];
        for (int k = 0; k < 5; ++k)
            narrow_args[k] = (int32_t)wide_args[k];
        const void *a[5];
        for (int k = 0; k < 5; ++k)
            a[k] = wide ? (const void *)&wide_args[k] : (const void *)&narrow_args[k];
        for (int form = 0; form < FORMS; ++form) {
            char padded[kPadded + 1];
            size_t len;
            const char *name = spell(form, q->name, padded, pages, &len);
            int64_t v = routines[q->routine](a[0], name, q->opts, a[1], a[2], a[3], a[4], len, strlen(q->opts));
            if (!wide)
                v = (int32_t)v;
            printf("%s(%d, %s %s, '%s', %lld, %lld, %lld, %lld) = %lld\n", routine_names[q->routine], q->ispec,
                   form_names[form], q->name, q->opts, (long long)q->n[0], (long long)q->n[1], (long long)q->n[2],
                   (long long)q->n[3], (long long)v);
            ++lines;
        }
    }
    printf("%d answers\n", lines);
    return 0;
}
