/* A program that replaces routines the reference libraries call: their
 * calls reach the program's definitions, as when it is linked to the
 * system's libraries directly.
 *
 *   ref_replace [ilp64]   ilp64: the plain names take 8-byte integers (run
 *                         under the ILP64 layer)
 *
 * Built a second time linked to the system's BLAS, CBLAS, LAPACK and
 * LAPACKE directly (AXO_DIRECT), without the 8-byte twins: the same checks
 * must hold.  Run from the directory where the library and the reference
 * set lie together. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef AXO_DIRECT
#define DIRECT 1
#else
#define DIRECT 0
#endif

void cblas_dgemv(int, int, int, int, double, const double *, int, const double *, int, double, double *, int);
int LAPACKE_dgesv(int, int, int, double *, int, int *, double *, int);
void dgetrf_(const void *, const void *, double *, const void *, void *, void *);
void dgetrf_64_(const int64_t *, const int64_t *, double *, const int64_t *, int64_t *, int64_t *);

#include "check.h"

/* --- the program's own routines ---------------------------------------------- */

static char cblas_seen[128];

/* Records the report, text and all, and lets the routine return. */
void cblas_xerbla(int p, const char *rout, const char *form, ...) {
    char text[64];
    va_list ap;
    va_start(ap, form);
    vsnprintf(text, sizeof text, form, ap);
    va_end(ap);
    snprintf(cblas_seen, sizeof cblas_seen, "%d %s: %s", p, rout, text);
}

static char lapacke_seen[64];

void LAPACKE_xerbla(const char *name, int info) { snprintf(lapacke_seen, sizeof lapacke_seen, "%s %d", name, info); }

/* The block-size enquiry: every call is counted with what it asked.  The
 * plain name takes integers of the plain width; ilaenv_64_ 8-byte ones. */
static int wide;
static int narrow_calls, wide_calls;
static char asked[64];

static int64_t read_int(const void *p, int w) {
    if (w) {
        int64_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* Block size 2, at least 2, blocked code from the start. */
static int64_t answer(const void *ispec, const char *name, const void *n1, int w, size_t name_len) {
    int64_t kind = read_int(ispec, w);
    snprintf(asked, sizeof asked, "%lld %.*s %lld", (long long)kind, (int)name_len, name, (long long)read_int(n1, w));
    return kind == 1 || kind == 2 ? 2 : 0;
}

int64_t ilaenv_(const void *ispec, const char *name, const char *opts, const void *n1, const void *n2, const void *n3,
                const void *n4, size_t name_len, size_t opts_len) {
    (void)opts, (void)n2, (void)n3, (void)n4, (void)opts_len;
    ++narrow_calls;
    int64_t v = answer(ispec, name, n1, wide, name_len);
    return wide ? v : (int32_t)v;
}

#if !DIRECT
int64_t ilaenv_64_(const int64_t *ispec, const char *name, const char *opts, const int64_t *n1, const int64_t *n2,
                   const int64_t *n3, const int64_t *n4, size_t name_len, size_t opts_len) {
    (void)opts, (void)n2, (void)n3, (void)n4, (void)opts_len;
    ++wide_calls;
    return answer(ispec, name, n1, 1, name_len);
}
#endif

/* --- the cases ------------------------------------------------------------------- */

/* Both argument errors cblas_dgemv reports itself: the program's handler
 * sees each, with the text of the variable arguments, the routine returns
 * and leaves y alone. */
static void cblas_case(void) {
    static const struct {
        int layout, trans;
        const char *seen;
    } errors[] = {
        {0, 111, "1 cblas_dgemv: Illegal layout setting, 0\n"},
        {102, 7, "2 cblas_dgemv: Illegal TransA setting, 7\n"},
    };
    for (unsigned i = 0; i < sizeof errors / sizeof errors[0]; ++i) {
        double a[1] = {1}, x[1] = {1}, y[1] = {5};
        cblas_seen[0] = '\0';
        cblas_dgemv(errors[i].layout, errors[i].trans, 1, 1, 1.0, a, 1, x, 1, 0.0, y, 1);
        check(strcmp(cblas_seen, errors[i].seen) == 0 && y[0] == 5, errors[i].seen);
    }
}

static void lapacke_case(void) {
    double a[1] = {1}, b[1] = {1};
    int ipiv[1];
    int info = LAPACKE_dgesv(0, 1, 1, a, 1, ipiv, b, 1);
    check(info == -1 && strcmp(lapacke_seen, "LAPACKE_dgesv -1") == 0,
          "the program's LAPACKE_xerbla sees the LAPACKE error");
}

enum { N = 8 };

/* A diagonally dominant matrix, column-major. */
static void matrix(double *a) {
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
            a[i + j * N] = i == j ? 2.0 * N : 1.0 / (1 + i + 2 * j);
}

/* L times U equals the matrix, no row exchanged. */
static int factored(const double *lu, const int64_t *ipiv, int w) {
    double a[N * N];
    matrix(a);
    for (int i = 0; i < N; ++i) {
        if (read_int((const char *)ipiv + i * (w ? 8 : 4), w) != i + 1)
            return 0;
        for (int j = 0; j < N; ++j) {
            double s = 0;
            for (int k = 0; k <= (i < j ? i : j); ++k)
                s += (k == i ? 1.0 : lu[i + k * N]) * lu[k + j * N];
            if (s - a[i + j * N] > 1e-12 || a[i + j * N] - s > 1e-12)
                return 0;
        }
    }
    return 1;
}

/* dgetrf_ asks the block size once; the program's answer is used. */
static void ilaenv_case(void) {
    double a[N * N];
    int64_t n = N, info = -7, ipiv[N];
    matrix(a);
    int32_t n32 = N, info32 = -7;
    narrow_calls = wide_calls = 0;
    if (wide)
        dgetrf_(&n, &n, a, &n, ipiv, &info);
    else
        dgetrf_(&n32, &n32, a, &n32, ipiv, &info32);
    check((wide ? info : info32) == 0 && factored(a, ipiv, wide), "dgetrf_ factors");
    check(narrow_calls == 1 && wide_calls == 0 && strcmp(asked, "1 DGETRF 8") == 0,
          "dgetrf_ takes the block size from the program's ilaenv_");
#if !DIRECT
    /* The 8-byte twin: the program's ilaenv_64_, or under the ILP64 layer
     * its ilaenv_ (the plain names are then the 8-byte ones). */
    matrix(a);
    narrow_calls = wide_calls = 0;
    asked[0] = '\0';
    dgetrf_64_(&n, &n, a, &n, ipiv, &info);
    check(info == 0 && factored(a, ipiv, 1), "dgetrf_64_ factors");
    check(narrow_calls == wide && wide_calls == !wide && strcmp(asked, "1 DGETRF 8") == 0,
          wide ? "dgetrf_64_ takes the block size from the program's ilaenv_"
               : "dgetrf_64_ takes the block size from the program's ilaenv_64_");
#endif
}

int main(int argc, char **argv) {
    wide = argc > 1 && strcmp(argv[1], "ilp64") == 0;
    cblas_case();
    lapacke_case();
    ilaenv_case();
    printf("replace: %d checks, %d failed\n", checks, failed);
    return failed != 0;
}
