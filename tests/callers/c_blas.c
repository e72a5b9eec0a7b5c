/* Calls Fortran-convention BLAS routines through the library from C and
   reports what reached the recording stand-ins. */
#include <stddef.h>
#include <stdint.h>

#include "record.h"

/* Makes four BLAS calls and prints for each whether its arguments arrived unchanged. Each step
   keeps one order: clear the record, call, list the expected words, report. Apart from the two
   trailing lengths of dgemm_, the arguments are addresses of distinct static objects, so a swapped
   or lost one shows. */
typedef struct {
    double re, im;
} dcomplex;
typedef struct {
    float re, im;
} scomplex;

/* Complex functions in the library's convention: the result address first. */
void zdotc_(dcomplex *res, const int *n, const dcomplex *x, const int *incx, const dcomplex *y, const int *incy);
void zdotc_64_(dcomplex *res, const int64_t *n, const dcomplex *x, const int64_t *incx, const dcomplex *y,
               const int64_t *incy);
/* With the caller's own hidden lengths. */
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc, size_t la, size_t lb);
/* Without any. */
void cgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const scomplex *alpha,
            const scomplex *a, const int *lda, const scomplex *b, const int *ldb, const scomplex *beta, scomplex *c,
            const int *ldc);

#define W(p) ((uint64_t)(uintptr_t)(p))

int main(void) {
    static dcomplex res, zx[3], zy[3];
    static int n = 3, incx = 1, incy = 1;
    static int64_t n64 = 3, incx64 = 1, incy64 = 1;

    /* rec_report accepts a count of exactly 1, so the record must be cleared before each call. */
    rec_reset();
    zdotc_(&res, &n, zx, &incx, zy, &incy);
    uint64_t z[] = {W(&res), W(&n), W(zx), W(&incx), W(zy), W(&incy)};
    rec_report("zdotc", 6, z, 0, 0);

    rec_reset();
    zdotc_64_(&res, &n64, zx, &incx64, zy, &incy64);
    uint64_t z64[] = {W(&res), W(&n64), W(zx), W(&incx64), W(zy), W(&incy64)};
    rec_report("zdotc_64", 6, z64, 0, 0);

    /* The lengths 5 and 7 passed to dgemm_ match these strings; neither is 1, so a replaced length
       is visible. */
    static const char ta[] = "NOTRA", tb[] = "TRANSPO";
    static int m = 2, k = 4, lda = 2, ldb = 3, ldc = 2;
    static double alpha = 1.5, beta = 0.5, a[8], b[12], c[6];
    rec_reset();
    dgemm_(ta, tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 5, 7);
    uint64_t d[] = {W(ta),   W(tb), W(&m),   W(&n),    W(&k), W(&alpha), W(a),
                    W(&lda), W(b),  W(&ldb), W(&beta), W(c),  W(&ldc)};
    /* Positions 7 to 13 are the first seven stack words; the two extras are positions 14 and 15,
       where the caller put 5 and 7. */
    rec_report("dgemm lengths 5 7", 13, d, 0, 2);

    static scomplex calpha, cbeta, ca[8], cb[12], cc[6];
    rec_reset();
    cgemm_(ta, tb, &m, &n, &k, &calpha, ca, &lda, cb, &ldb, &cbeta, cc, &ldc);
    uint64_t cg[] = {W(ta),   W(tb), W(&m),   W(&n),     W(&k), W(&calpha), W(ca),
                     W(&lda), W(cb), W(&ldb), W(&cbeta), W(cc), W(&ldc)};
    /* This caller passed nothing at positions 14 and 15. */
    rec_report("cgemm no lengths", 13, cg, 0, 2);
    return 0;
}
