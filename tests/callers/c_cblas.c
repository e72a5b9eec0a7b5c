/* Calls CBLAS host and offload entry points through the library and reports
   what reached the recording stand-ins.  Steps on the command line:
   host     cblas_dgemm, cblas_cdotc_sub, cblas_ddot
   offload  axo_cblas_dgemm_omp_offload_lp64
   mark     appends a line to $AXO_TEST_LOG (between the openings) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "record.h"

enum { RowMajor = 101, NoTrans = 111, Trans = 112 };

void cblas_dgemm(int layout, int ta, int tb, int m, int n, int k, double alpha, const double *a, int lda,
                 const double *b, int ldb, double beta, double *c, int ldc);
void cblas_cdotc_sub(int n, const void *x, int incx, const void *y, int incy, void *dotc);
double cblas_ddot(int n, const double *x, int incx, const double *y, int incy);
void axo_cblas_dgemm_omp_offload_lp64(int layout, int ta, int tb, int m, int n, int k, double alpha, const double *a,
                                      int lda, const double *b, int ldb, double beta, double *c, int ldc,
                                      int64_t offload);

#define W(p) ((uint64_t)(uintptr_t)(p))
#define BIT(p) (1ull << ((p)-1))

static double a[8], b[12], c[6];
static float cx[6], cy[6], cres[2];

/* The 32-bit positions of the dgemm argument list. */
static const uint64_t kDgemmInts = BIT(1) | BIT(2) | BIT(3) | BIT(4) | BIT(5) | BIT(6) | BIT(8) | BIT(10) | BIT(12);

static void host(void) {
    rec_reset();
    cblas_dgemm(RowMajor, NoTrans, Trans, 2, 3, 4, 0.5, a, 4, b, 4, 2.0, c, 3);
    uint64_t d[] = {RowMajor, NoTrans, Trans, 2, 3, 4, W(a), 4, W(b), 4, W(c), 3};
    rec_report("cblas_dgemm", 12, d, kDgemmInts, 0);

    rec_reset();
    cblas_cdotc_sub(3, cx, 2, cy, 1, cres);
    uint64_t z[] = {3, W(cx), 2, W(cy), 1, W(cres)};
    rec_report("cblas_cdotc_sub", 6, z, BIT(1) | BIT(3) | BIT(5), 0);

    rec_reset();
    double r = cblas_ddot(3, a, 1, b, 2);
    uint64_t dd[] = {3, W(a), 1, W(b), 2};
    rec_report("cblas_ddot", 5, dd, BIT(1) | BIT(3) | BIT(5), 0);
    rec_print_real("cblas_ddot result", r);
}

/* Read again after the call, so that no register of the caller holds it
   across the call by chance. */
static volatile int64_t offload_arg = 0x0ff10ad5eed00042ll;

static void offload(void) {
    rec_reset();
    axo_cblas_dgemm_omp_offload_lp64(RowMajor, NoTrans, Trans, 2, 3, 4, 0.5, a, 4, b, 4, 2.0, c, 3, offload_arg);
    uint64_t d[] = {RowMajor, NoTrans, Trans, 2, 3, 4, W(a), 4, W(b), 4, W(c), 3, (uint64_t)offload_arg};
    rec_report("offload dgemm", 13, d, kDgemmInts, 0);
    printf("alpha %g beta %g\n", rec_xmm(0), rec_xmm(1));
    fflush(stdout);
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "host") == 0) {
            host();
        } else if (strcmp(argv[i], "offload") == 0) {
            offload();
        } else if (strcmp(argv[i], "mark") == 0) {
            const char *log = getenv("AXO_TEST_LOG");
            FILE *f = log != NULL ? fopen(log, "a") : NULL;
            if (f == NULL)
                return 3;
            fputs("mark\n", f);
            fclose(f);
        } else {
            fprintf(stderr, "unknown step %s\n", argv[i]);
            return 4;
        }
    }
    return 0;
}
