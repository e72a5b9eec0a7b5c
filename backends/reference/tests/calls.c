/* Hundreds of real calls through libaxo_rt.so.2 into the reference layers,
 * each answer checked against a plain computation.
 *
 *   ref_calls LAYER     LAYER: the interface layer the loader must pick
 *
 * The layer's name tells the width of the plain names' integers (ilp64) and
 * whether complex functions return their value (gf) or store it through a
 * first argument.  In LP64 runs every integer is handed over as a 64-bit
 * word whose upper half is poisoned: a 64-bit routine behind a plain name
 * would see absurd values.  Output integers (pivots, info) start poisoned
 * too, so a routine of the wrong width cannot go unnoticed.
 *
 * The program also defines a few routine names the reference libraries call
 * among themselves; a reference library that bound to the process's names
 * instead of its own would land here (xerbla_, which reaches the program's,
 * only on an error report).  ilaenv_ is left out: a program's definition
 * of it sets the block sizes. */
#include <complex.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef double complex zcplx;
typedef float complex ccplx;

/* Names the dispatching library exports; integers are passed as 64-bit
 * words (the 32-bit routines read the lower half). */
void DGEMM(const char *, const char *, void *, void *, void *, const double *, const double *, void *, const double *,
           void *, const double *, double *, void *, size_t, size_t);
double DDOT(void *, const double *, void *, const double *, void *);
void DGESV(void *, void *, double *, void *, void *, double *, void *, void *);
void ZDOTC(zcplx *, void *, const zcplx *, void *, const zcplx *, void *);
void CDOTU(ccplx *, void *, const ccplx *, void *, const ccplx *, void *);
void dgemm_64_(const char *, const char *, void *, void *, void *, const double *, const double *, void *,
               const double *, void *, const double *, double *, void *, size_t, size_t);
void DGESV_64(void *, void *, double *, void *, void *, double *, void *, void *);
void cblas_dgemm(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, double, const double *, int64_t, const double *,
                 int64_t, double, double *, int64_t);
double cblas_ddot(int64_t, const double *, int64_t, const double *, int64_t);
void cblas_cdotc_sub(int64_t, const ccplx *, int64_t, const ccplx *, int64_t, ccplx *);
double cblas_ddot_64(int64_t, const double *, int64_t, const double *, int64_t);
int64_t LAPACKE_dgesv(int64_t, int64_t, int64_t, double *, int64_t, void *, double *, int64_t);
int64_t LAPACKE_dgesv_64(int64_t, int64_t, int64_t, double *, int64_t, int64_t *, double *, int64_t);

/* The same complex functions in the GNU convention. */
zcplx ZDOTC_value(void *, const zcplx *, void *, const zcplx *, void *) __asm__("ZDOTC");
ccplx CDOTU_value(void *, const ccplx *, void *, const ccplx *, void *) __asm__("CDOTU");

/* Matrix generator entries of 15 and 17 arguments: most of them on the
 * stack, one more there for the result address. */
#define LATM2_ARGS                                                                                                     \
    void *, void *, void *, void *, void *, void *, void *, void *, const void *, void *, const void *, const void *,  \
        void *, void *, const void *
#define LATM3_ARGS                                                                                                     \
    void *, void *, void *, void *, void *, void *, void *, void *, void *, void *, const void *, void *,              \
        const void *, const void *, void *, void *, const void *
void CLATM2(ccplx *, LATM2_ARGS);
void ZLATM2_64(zcplx *, LATM2_ARGS);
void CLATM3(ccplx *, LATM3_ARGS);
void ZLATM3_64(zcplx *, LATM3_ARGS);
ccplx CLATM2_value(LATM2_ARGS) __asm__("CLATM2");
zcplx ZLATM2_64_value(LATM2_ARGS) __asm__("ZLATM2_64");
ccplx CLATM3_value(LATM3_ARGS) __asm__("CLATM3");
zcplx ZLATM3_64_value(LATM3_ARGS) __asm__("ZLATM3_64");

/* FFTW3: the C functions take 32-bit ints by value in every layer (passed
 * here as 64-bit words with a poisoned upper half); the Fortran
 * subroutines, served by the LP64 layers only, take addresses of 4-byte
 * integers and deliver the plan through the first argument. */
void *fftw_plan_dft_1d(int64_t n, zcplx *in, zcplx *out, int64_t sign, int64_t flags);
void *fftwf_plan_dft_1d(int64_t n, ccplx *in, ccplx *out, int64_t sign, int64_t flags);
void fftw_execute(void *plan);
void fftwf_execute(void *plan);
void fftw_destroy_plan(void *plan);
void fftwf_destroy_plan(void *plan);
void *fftw_malloc(size_t n);
void fftw_free(void *p);
int fftw_init_threads(void);
void fftw_plan_with_nthreads(int64_t n);
void dfftw_plan_dft_1d_(int64_t *plan, const int32_t *n, zcplx *in, zcplx *out, const int32_t *sign,
                        const int32_t *flags);
void dfftw_execute_dft_(const int64_t *plan, zcplx *in, zcplx *out);
void dfftw_destroy_plan_(const int64_t *plan);

/* --- traps ------------------------------------------------------------------ */
static int trapped;
#define TRAP(name)                                                                                                     \
    void name(void);                                                                                                   \
    void name(void) { ++trapped; }
TRAP(dgemm_)
TRAP(dtrsm_)
TRAP(dgetrf_)
TRAP(dgesv_)
TRAP(lsame_)
TRAP(xerbla_)
#ifdef AXO_REF_FFTW
/* Called inside the transform library and from its thread library. */
TRAP(fftw_the_planner)
TRAP(fftw_set_planner_hooks)
#endif

/* --- integers of the right width ------------------------------------------- */
enum { kRowMajor = 101, kColMajor = 102, kNoTrans = 111, kTrans = 112 };
static const uint64_t kPoison = 0x40000001ull << 32;
static const int64_t kUnset = 0x7777777777777777ll;
static int wide; /* the plain names take 64-bit integers */

static int64_t cells[512];
static unsigned ncells;

/* Address of an integer argument of width w (0: 32 bits, poisoned above). */
static void *int_at(int64_t v, int w) {
    int64_t *c = &cells[ncells++ % 512];
    *c = w ? v : (int64_t)(kPoison | (uint32_t)v);
    return c;
}
static void *arg(int64_t v) { return int_at(v, wide); }
static void *arg64(int64_t v) { return int_at(v, 1); }
static int64_t val(int64_t v) { return wide ? v : (int64_t)(kPoison | (uint32_t)v); }

/* Output integers, poisoned before each call and read back at width w. */
static int64_t outs[64];
static void *out_ints(void) {
    for (int i = 0; i < 64; ++i)
        outs[i] = kUnset;
    return outs;
}
static int64_t out_int(int i, int w) {
    int32_t v;
    if (w)
        return outs[i];
    memcpy(&v, (const char *)outs + 4 * i, sizeof v);
    return v;
}
/* An info value written at width w into a poisoned 64-bit word. */
static int info_zero(int64_t info, int w) {
    return w ? info == 0 : (int32_t)info == 0 && (uint64_t)info >> 32 == (uint64_t)kUnset >> 32;
}

/* An integer written at the plain names' width into a poisoned word. */
static int int_written(int64_t word, int64_t v) {
    return wide ? word == v : (int32_t)word == v && (uint64_t)word >> 32 == (uint64_t)kUnset >> 32;
}

/* --- random data ------------------------------------------------------------ */
static uint64_t seed = 0x9e3779b97f4a7c15ull;
static unsigned rnd(unsigned n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (unsigned)(seed >> 33) % n;
}
static double rval(void) { return (double)rnd(2001) / 1000.0 - 1.0; }
static void fill(double *p, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = rval();
}

/* --- checking ---------------------------------------------------------------- */
static int calls, failed;
static const char *layer;

static void check(int ok, const char *what, int iter) {
    ++calls;
    if (!ok) {
        ++failed;
        if (failed <= 20)
            printf("FAILED: %s (iteration %d, layer %s)\n", what, iter, layer);
    }
}

static int close_to(double got, double want, double scale) { return fabs(got - want) <= 1e-12 * (1 + scale); }

/* C = alpha op(A) op(B) + beta C, column-major, by loops. */
static void naive_gemm(int ta, int tb, int m, int n, int k, double alpha, const double *a, int lda, const double *b,
                       int ldb, double beta, double *c, int ldc) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double s = 0;
            for (int l = 0; l < k; ++l)
                s += (ta ? a[l + i * lda] : a[i + l * lda]) * (tb ? b[j + l * ldb] : b[l + j * ldb]);
            c[i + j * ldc] = alpha * s + (beta == 0 ? 0 : beta * c[i + j * ldc]);
        }
}

static int same_matrix(const double *got, const double *want, int m, int n, int ld, double scale) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (!close_to(got[i + j * ld], want[i + j * ld], scale))
                return 0;
    return 1;
}

/* Offset of element 0 of a vector of n elements with increment inc. */
static int start(int n, int inc) { return inc < 0 ? (1 - n) * inc : 0; }

/* --- the calls ----------------------------------------------------------------- */
enum { kMax = 12, kBuf = (kMax + 3) * (kMax + 3) };

static void gemm_case(int iter, int w64) {
    int m = (int)rnd(kMax + 1), n = (int)rnd(kMax + 1), k = (int)rnd(kMax + 1);
    int ta = (int)rnd(2), tb = (int)rnd(2);
    int ar = ta ? k : m, ac = ta ? m : k, br = tb ? n : k, bc = tb ? k : n;
    int lda = (ar > 1 ? ar : 1) + (int)rnd(3), ldb = (br > 1 ? br : 1) + (int)rnd(3);
    int ldc = (m > 1 ? m : 1) + (int)rnd(3);
    double alpha = rval(), beta = rnd(4) == 0 ? 0 : rval();
    double a[kBuf], b[kBuf], c[kBuf], want[kBuf];
    fill(a, lda * ac);
    fill(b, ldb * bc);
    fill(c, ldc * n);
    memcpy(want, c, sizeof c);
    naive_gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, want, ldc);
    const char *tra = ta ? (rnd(2) ? "T" : "c") : (rnd(2) ? "N" : "n");
    const char *trb = tb ? "t" : "N";
    if (w64)
        dgemm_64_(tra, trb, arg64(m), arg64(n), arg64(k), &alpha, a, arg64(lda), b, arg64(ldb), &beta, c, arg64(ldc), 1,
                  1);
    else
        DGEMM(tra, trb, arg(m), arg(n), arg(k), &alpha, a, arg(lda), b, arg(ldb), &beta, c, arg(ldc), 1, 1);
    check(same_matrix(c, want, m, n, ldc, k), w64 ? "dgemm_64_" : "DGEMM", iter);
}

static void cblas_gemm_case(int iter) {
    int m = 1 + (int)rnd(kMax), n = 1 + (int)rnd(kMax), k = 1 + (int)rnd(kMax);
    int ta = (int)rnd(2), row = (int)rnd(2);
    /* Row-major C = op(A) B is column-major C^T = B^T op(A)^T. */
    int ar = ta ? k : m, ac = ta ? m : k;
    int lda = (row ? ac : ar) + (int)rnd(2), ldb = (row ? n : k) + (int)rnd(2), ldc = (row ? n : m) + (int)rnd(2);
    double a[kBuf], b[kBuf], c[kBuf], want[kBuf];
    double alpha = rval(), beta = rval();
    fill(a, kBuf);
    fill(b, kBuf);
    fill(c, kBuf);
    memcpy(want, c, sizeof c);
    if (row)
        naive_gemm(0, ta, n, m, k, alpha, b, ldb, a, lda, beta, want, ldc);
    else
        naive_gemm(ta, 0, m, n, k, alpha, a, lda, b, ldb, beta, want, ldc);
    cblas_dgemm(val(row ? kRowMajor : kColMajor), val(ta ? kTrans : kNoTrans), val(kNoTrans), val(m), val(n), val(k),
                alpha, a, val(lda), b, val(ldb), beta, c, val(ldc));
    check(row ? same_matrix(c, want, n, m, ldc, k) : same_matrix(c, want, m, n, ldc, k), "cblas_dgemm", iter);
}

static void dot_case(int iter) {
    int n = (int)rnd(40), incx = (int)rnd(5) - 2, incy = 1 + (int)rnd(3);
    if (incx == 0)
        incx = 1;
    double x[200], y[200], want = 0;
    fill(x, 200);
    fill(y, 200);
    for (int i = 0; i < n; ++i)
        want += x[start(n, incx) + i * incx] * y[start(n, incy) + i * incy];
    check(close_to(DDOT(arg(n), x, arg(incx), y, arg(incy)), want, n), "DDOT", iter);
    check(close_to(cblas_ddot(val(n), x, val(incx), y, val(incy)), want, n), "cblas_ddot", iter);
    check(close_to(cblas_ddot_64(n, x, incx, y, incy), want, n), "cblas_ddot_64", iter);
}

static void complex_dot_case(int iter, int by_value) {
    int n = (int)rnd(20), inc = 1 + (int)rnd(2);
    zcplx zx[40], zy[40], zwant = 0, zgot = 7;
    ccplx cx[40], cy[40], cwant = 0, cgot = 7;
    for (int i = 0; i < 40; ++i) {
        zx[i] = rval() + I * rval();
        zy[i] = rval() + I * rval();
        cx[i] = (float)rval() + I * (float)rval();
        cy[i] = (float)rval() + I * (float)rval();
    }
    for (int i = 0; i < n; ++i) {
        zwant += conj(zx[i * inc]) * zy[i];
        cwant += cx[i * inc] * cy[i];
    }
    if (by_value) {
        zgot = ZDOTC_value(arg(n), zx, arg(inc), zy, arg(1));
        cgot = CDOTU_value(arg(n), cx, arg(inc), cy, arg(1));
    } else {
        ZDOTC(&zgot, arg(n), zx, arg(inc), zy, arg(1));
        CDOTU(&cgot, arg(n), cx, arg(inc), cy, arg(1));
    }
    check(cabs(zgot - zwant) <= 1e-12 * (1 + n), "ZDOTC", iter);
    check(cabsf(cgot - cwant) <= 1e-5f * (1 + n), "CDOTU", iter);
    ccplx sub = 7, subwant = 0;
    for (int i = 0; i < n; ++i)
        subwant += conjf(cx[i * inc]) * cy[i];
    cblas_cdotc_sub(val(n), cx, val(inc), cy, val(1), &sub);
    check(cabsf(sub - subwant) <= 1e-5f * (1 + n), "cblas_cdotc_sub", iter);
}

/* Entry (i, j) of a 5x5 band test matrix (one subdiagonal, two
 * superdiagonals) graded from the left: on the diagonal D(i) DL(i), outside
 * the band 0, inside it a random value.  CLATM3 also reports the entry's
 * place (unpivoted: i and j).  Single complex at the plain names' width,
 * double complex at 64 bits. */
static void generator_case(int iter, int by_value) {
    int i = 1 + (int)rnd(5), j = rnd(2) ? i : (i < 3 ? i + 3 : i - 2);
    int diag = i == j;
    int64_t seed64[4] = {1, 2, 3, 5};
    int32_t seed32[4] = {1, 2, 3, 5};
    void *seed = wide ? (void *)seed64 : (void *)seed32;
    ccplx cd[5], cdl[5], cr[5];
    zcplx zd[5], zdl[5], zr[5];
    for (int k = 0; k < 5; ++k) {
        cd[k] = (float)rval() + I * (float)rval();
        cdl[k] = (float)rval() + I * (float)rval();
        cr[k] = 1;
        zd[k] = rval() + I * rval();
        zdl[k] = rval() + I * rval();
        zr[k] = 1;
    }
    float csparse = 0;
    double zsparse = 0;
    int64_t iwork[5] = {1, 2, 3, 4, 5}, csub[2] = {kUnset, kUnset}, isub = kUnset, jsub = kUnset;
    ccplx c2 = 7, c3 = 7;
    zcplx z2 = 7, z3 = 7;
#define C2 arg(5), arg(5), arg(i), arg(j), arg(1), arg(2), arg(1), seed, cd, arg(1), cdl, cr, arg(0), iwork, &csparse
#define C3                                                                                                             \
    arg(5), arg(5), arg(i), arg(j), &csub[0], &csub[1], arg(1), arg(2), arg(1), seed, cd, arg(1), cdl, cr, arg(0),     \
        iwork, &csparse
#define Z2                                                                                                             \
    arg64(5), arg64(5), arg64(i), arg64(j), arg64(1), arg64(2), arg64(1), seed64, zd, arg64(1), zdl, zr, arg64(0),     \
        iwork, &zsparse
#define Z3                                                                                                             \
    arg64(5), arg64(5), arg64(i), arg64(j), &isub, &jsub, arg64(1), arg64(2), arg64(1), seed64, zd, arg64(1), zdl, zr, \
        arg64(0), iwork, &zsparse
    if (by_value) {
        c2 = CLATM2_value(C2);
        c3 = CLATM3_value(C3);
        z2 = ZLATM2_64_value(Z2);
        z3 = ZLATM3_64_value(Z3);
    } else {
        CLATM2(&c2, C2);
        CLATM3(&c3, C3);
        ZLATM2_64(&z2, Z2);
        ZLATM3_64(&z3, Z3);
    }
    ccplx cwant = diag ? cd[i - 1] * cdl[i - 1] : 0;
    zcplx zwant = diag ? zd[i - 1] * zdl[i - 1] : 0;
    check(cabsf(c2 - cwant) <= 1e-6f && cabsf(c3 - cwant) <= 1e-6f, "CLATM2 and CLATM3", iter);
    check(cabs(z2 - zwant) <= 1e-14 && cabs(z3 - zwant) <= 1e-14, "ZLATM2_64 and ZLATM3_64", iter);
    check(int_written(csub[0], i) && int_written(csub[1], j) && isub == i && jsub == j,
          "CLATM3 and ZLATM3_64 report the entry's place at their width", iter);
}

/* A well-conditioned system A X = B with known X, column-major. */
static void make_system(int n, int nrhs, int lda, int ldb, double *a, double *x, double *b) {
    fill(a, lda * n);
    for (int i = 0; i < n; ++i)
        a[i + i * lda] += (rnd(2) ? 1 : -1) * (n + 1.0);
    fill(x, ldb * nrhs);
    for (int r = 0; r < nrhs; ++r)
        for (int i = 0; i < n; ++i) {
            double s = 0;
            for (int l = 0; l < n; ++l)
                s += a[i + l * lda] * x[l + r * ldb];
            b[i + r * ldb] = s;
        }
}

static int solved(const double *got, const double *x, int n, int nrhs, int ldb) {
    for (int r = 0; r < nrhs; ++r)
        for (int i = 0; i < n; ++i)
            if (fabs(got[i + r * ldb] - x[i + r * ldb]) > 1e-10)
                return 0;
    return 1;
}

/* Pivots of an n-row factorisation written at width w, all within range. */
static int pivots_ok(int n, int w) {
    for (int i = 0; i < n; ++i) {
        int64_t p = out_int(i, w);
        if (p < i + 1 || p > n)
            return 0;
    }
    return 1;
}

static void gesv_case(int iter, int w64) {
    int n = (int)rnd(kMax + 1), nrhs = 1 + (int)rnd(3);
    int lda = (n > 1 ? n : 1) + (int)rnd(2), ldb = (n > 1 ? n : 1) + (int)rnd(2);
    double a[kBuf], x[kBuf], b[kBuf];
    make_system(n, nrhs, lda, ldb, a, x, b);
    int w = w64 || wide;
    void *ipiv = out_ints();
    int64_t info = kUnset;
    if (w64)
        DGESV_64(arg64(n), arg64(nrhs), a, arg64(lda), ipiv, b, arg64(ldb), &info);
    else
        DGESV(arg(n), arg(nrhs), a, arg(lda), ipiv, b, arg(ldb), &info);
    check(info_zero(info, w) && pivots_ok(n, w) && solved(b, x, n, nrhs, ldb), w64 ? "DGESV_64" : "DGESV", iter);
}

static void lapacke_case(int iter, int w64) {
    int n = (int)rnd(kMax + 1), nrhs = 1 + (int)rnd(3), row = (int)rnd(2);
    int lda = (n > 1 ? n : 1) + (int)rnd(2), ldb = (n > 1 ? n : 1) + (int)rnd(2);
    double a[kBuf], x[kBuf], b[kBuf], at[kBuf], bt[kBuf];
    make_system(n, nrhs, lda, ldb, a, x, b);
    int ldbr = nrhs + (int)rnd(2);
    if (row) {
        /* The same system stored by rows. */
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                at[i * lda + j] = a[i + j * lda];
            for (int r = 0; r < nrhs; ++r)
                bt[i * ldbr + r] = b[i + r * ldb];
        }
    } else {
        memcpy(at, a, sizeof at);
        memcpy(bt, b, sizeof bt);
    }
    int w = w64 || wide;
    void *ipiv = out_ints();
    int64_t info;
    int layout = row ? kRowMajor : kColMajor, ld = row ? ldbr : ldb;
    if (w64)
        info = LAPACKE_dgesv_64(layout, n, nrhs, at, lda, ipiv, bt, ld);
    else
        info = (int32_t)LAPACKE_dgesv(val(layout), val(n), val(nrhs), at, val(lda), ipiv, bt, val(ld));
    if (row)
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < nrhs; ++r)
                b[i + r * ldb] = bt[i * ldbr + r];
    else
        memcpy(b, bt, sizeof b);
    check(info == 0 && pivots_ok(n, w) && solved(b, x, n, nrhs, ldb), w64 ? "LAPACKE_dgesv_64" : "LAPACKE_dgesv", iter);
}

/* One transform of length 1 to 12 (primes among them), forward or
 * backward, in both precisions and, in the LP64 layers, through the Fortran
 * subroutines on arrays other than the planned ones; each against a direct
 * DFT.  Every plan runs on two threads. */
static void fft_case(int iter) {
    enum { kMax = 12, kEstimate = 1 << 6 };
    int n = 1 + iter % kMax, sign = iter % 2 ? 1 : -1;
    zcplx *x = fftw_malloc(sizeof(zcplx) * kMax), *y = fftw_malloc(sizeof(zcplx) * kMax), want[kMax];
    ccplx xf[kMax], yf[kMax];
    for (int j = 0; j < n; ++j) {
        double re = rval(), im = rval();
        x[j] = re + I * im;
        xf[j] = (float)re + I * (float)im;
    }
    double pi = acos(-1.0), err = 0, errf = 0;
    for (int k = 0; k < n; ++k) {
        want[k] = 0;
        for (int j = 0; j < n; ++j)
            want[k] += x[j] * cexp(sign * 2 * pi * I * ((j * k) % n) / n);
    }
    void *p = fftw_plan_dft_1d(kPoison | (uint32_t)n, x, y, (int64_t)(kPoison | (uint32_t)sign), kPoison | kEstimate);
    void *pf =
        fftwf_plan_dft_1d(kPoison | (uint32_t)n, xf, yf, (int64_t)(kPoison | (uint32_t)sign), kPoison | kEstimate);
    if (p == NULL || pf == NULL) {
        check(0, "fftw_plan_dft_1d and fftwf_plan_dft_1d give plans", iter);
        return;
    }
    fftw_execute(p);
    fftwf_execute(pf);
    for (int k = 0; k < n; ++k) {
        err = fmax(err, cabs(y[k] - want[k]));
        errf = fmax(errf, cabs(yf[k] - want[k]));
    }
    fftw_destroy_plan(p);
    fftwf_destroy_plan(pf);
    check(err < 1e-13 * n, "fftw_plan_dft_1d + fftw_execute", iter);
    check(errf < 1e-5 * n, "fftwf_plan_dft_1d + fftwf_execute", iter);
    if (!wide) {
        int64_t plan = 0;
        int32_t n32 = n, sign32 = sign, flags32 = kEstimate;
        zcplx x2[kMax], y2[kMax];
        memcpy(x2, x, sizeof(zcplx) * n);
        dfftw_plan_dft_1d_(&plan, &n32, x, y, &sign32, &flags32);
        err = INFINITY;
        if (plan != 0) {
            dfftw_execute_dft_(&plan, x2, y2);
            dfftw_destroy_plan_(&plan);
            err = 0;
            for (int k = 0; k < n; ++k)
                err = fmax(err, cabs(y2[k] - want[k]));
        }
        check(err < 1e-13 * n, "dfftw_plan_dft_1d_ + dfftw_execute_dft_", iter);
    }
    fftw_free(x);
    fftw_free(y);
}

/* Several threads make the very first calls of the process at once, each
 * on its own 2x2 system: the loader and the layer open everything once. */
enum { kThreads = 8 };
static pthread_barrier_t start_line;

static void *first_use(void *arg_) {
    int id = (int)(intptr_t)arg_;
    const double a0[4] = {2.0 + id, 1, -1, 3}, x0[2] = {1, -id};
    double b0[2] = {a0[0] * x0[0] + a0[2] * x0[1], a0[1] * x0[0] + a0[3] * x0[1]};
    double a[4], x[2], c[2], alpha = 1, beta = 0, dot = 0;
    int64_t two = 2, one = 1, ipiv[2];
    memcpy(a, a0, sizeof a);
    memcpy(x, b0, sizeof x);
    pthread_barrier_wait(&start_line);
    int64_t info = LAPACKE_dgesv_64(kColMajor, 2, 1, a, 2, ipiv, x, 2);
    dgemm_64_("N", "N", &two, &one, &two, &alpha, a0, &two, x, &two, &beta, c, &two, 1, 1);
    dot = cblas_ddot(val(2), x, val(1), x0, val(1));
    int ok = info == 0 && fabs(x[0] - x0[0]) < 1e-12 && fabs(x[1] - x0[1]) < 1e-12 && fabs(c[0] - b0[0]) < 1e-12 &&
             fabs(c[1] - b0[1]) < 1e-12 && fabs(dot - (x0[0] * x0[0] + x0[1] * x0[1])) < 1e-12;
    return (void *)(intptr_t)ok;
}

static void concurrent_first_use(void) {
    pthread_t t[kThreads];
    pthread_barrier_init(&start_line, NULL, kThreads);
    for (int i = 0; i < kThreads; ++i)
        pthread_create(&t[i], NULL, first_use, (void *)(intptr_t)i);
    for (int i = 0; i < kThreads; ++i) {
        void *ok;
        pthread_join(t[i], &ok);
        check(ok != NULL, "first calls from several threads at once", i);
    }
    pthread_barrier_destroy(&start_line);
}

/* The loader must have opened the layer named on the command line. */
static int layer_mapped(const char *name) {
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    if (maps == NULL)
        return 0;
    while (!found && fgets(line, sizeof line, maps) != NULL) {
        char *slash = strrchr(line, '/');
        found = slash != NULL && strncmp(slash + 1, name, strlen(name)) == 0;
    }
    fclose(maps);
    return found;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LAYER\n", argv[0]);
        return 2;
    }
    layer = argv[1];
    wide = strstr(layer, "ilp64") != NULL;
    int by_value = strncmp(layer, "libaxo_gf_", 10) == 0;

    concurrent_first_use();
#ifdef AXO_REF_FFTW
    check(fftw_init_threads() != 0, "fftw_init_threads", -1);
    fftw_plan_with_nthreads(kPoison | 2);
#endif
    for (int iter = 0; iter < 40; ++iter) {
        gemm_case(iter, 0);
        gemm_case(iter, 1);
        cblas_gemm_case(iter);
        dot_case(iter);
        complex_dot_case(iter, by_value);
        generator_case(iter, by_value);
        gesv_case(iter, 0);
        gesv_case(iter, 1);
        lapacke_case(iter, 0);
        lapacke_case(iter, 1);
#ifdef AXO_REF_FFTW
        fft_case(iter);
#endif
    }
    check(layer_mapped(layer), "the loader opened the named layer", -1);
    check(trapped == 0, "reference libraries kept to their own routines", -1);
    printf("%s: %d calls checked, %d failed\n", layer, calls, failed);
    return failed != 0;
}
