/* Demonstration: a program linked against libaxo_rt.so.2 alone multiplies
 * two matrices and solves a linear system through the Fortran, CBLAS and
 * LAPACKE names, transforms a sequence through the FFTW3 names (when the
 * reference set has them: AXO_DEMO_FFTW), checks every answer against its
 * own plain computation and shows which libraries did the work, read from
 * the process itself. */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc, size_t la, size_t lb);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb, int *info);
void cblas_dgemm(int layout, int transa, int transb, int m, int n, int k, double alpha, const double *a, int lda,
                 const double *b, int ldb, double beta, double *c, int ldc);
int LAPACKE_dgesv(int layout, int n, int nrhs, double *a, int lda, int *ipiv, double *b, int ldb);
/* A plan is an address; complex numbers are pairs of doubles. */
void *fftw_plan_dft_1d(int n, double (*in)[2], double (*out)[2], int sign, unsigned flags);
void fftw_execute(void *plan);
void fftw_destroy_plan(void *plan);

enum { kRowMajor = 101, kNoTrans = 111 };
enum { kForward = -1, kEstimate = 1u << 6 };
enum { N = 3, P = 2 };

/* A and B in column-major order. */
static const double A[N * N] = {4, 2, 1, -1, 5, 2, 2, 1, 6};
static const double B[N * P] = {1, 0, 2, -1, 3, 1};
static const double X[N] = {1, -2, 3};

static int checks, passed;

static void report(const char *what, const double *got, const double *want, int len, int info) {
    double err = 0;
    for (int i = 0; i < len; ++i)
        err = fmax(err, fabs(got[i] - want[i]));
    int ok = info == 0 && err < 1e-12;
    ++checks;
    passed += ok;
    printf("  %-14s [", what);
    for (int i = 0; i < len; ++i)
        printf("%s%g", i ? " " : "", got[i] + 0.0);
    printf("]  %s (largest difference %.1e)\n", ok ? "matches the check" : "DOES NOT MATCH", err);
}

/* Libraries mapped into the process whose file name contains one of keys. */
static void print_mapped(const char *title, const char *const *keys) {
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096], seen[32][512];
    int nseen = 0;
    if (maps == NULL)
        return;
    printf("%s\n", title);
    while (fgets(line, sizeof line, maps) != NULL) {
        char *path = strchr(line, '/');
        if (path == NULL)
            continue;
        path[strcspn(path, "\n")] = '\0';
        const char *base = strrchr(path, '/') + 1;
        int want = 0;
        for (const char *const *k = keys; *k != NULL; ++k)
            want |= strstr(base, *k) != NULL;
        if (!want || strncmp(base, "libaxo_rt.", 10) == 0)
            continue;
        int dup = 0;
        for (int i = 0; i < nseen; ++i)
            dup |= strcmp(seen[i], path) == 0;
        if (dup || nseen == 32)
            continue;
        snprintf(seen[nseen++], sizeof seen[0], "%s", path);
        printf("  %s\n", path);
    }
    fclose(maps);
}

int main(void) {
    const int n = N, p = P, one = 1;
    const double alpha = 1, beta = 0;
    double want[N * P], got[N * P], rowa[N * N], rowb[N * P], bvec[N], lu[N * N];
    int ipiv[N], info;

    /* The checks: C = A B and b = A x, by plain loops. */
    for (int j = 0; j < P; ++j)
        for (int i = 0; i < N; ++i) {
            want[i + j * N] = 0;
            for (int l = 0; l < N; ++l)
                want[i + j * N] += A[i + l * N] * B[l + j * N];
        }
    for (int i = 0; i < N; ++i) {
        bvec[i] = 0;
        for (int l = 0; l < N; ++l)
            bvec[i] += A[i + l * N] * X[l];
    }

    printf("C = A B (3x3 times 3x2, column by column) and x from A x = b:\n");
    dgemm_("N", "N", &n, &p, &n, &alpha, A, &n, B, &n, &beta, got, &n, 1, 1);
    report("dgemm_", got, want, N * P, 0);

    /* The C interfaces work on row-major copies; results are shown by columns. */
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            rowa[i * N + j] = A[i + j * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < P; ++j)
            rowb[i * P + j] = B[i + j * N];
    double rowc[N * P];
    cblas_dgemm(kRowMajor, kNoTrans, kNoTrans, N, P, N, 1.0, rowa, N, rowb, P, 0.0, rowc, P);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < P; ++j)
            got[i + j * N] = rowc[i * P + j];
    report("cblas_dgemm", got, want, N * P, 0);

    double x[N];
    memcpy(lu, A, sizeof lu);
    memcpy(x, bvec, sizeof x);
    dgesv_(&n, &one, lu, &n, ipiv, x, &n, &info);
    report("dgesv_", x, X, N, info);

    memcpy(lu, rowa, sizeof lu);
    memcpy(x, bvec, sizeof x);
    info = LAPACKE_dgesv(kRowMajor, N, 1, lu, N, ipiv, x, 1);
    report("LAPACKE_dgesv", x, X, N, info);

#ifdef AXO_DEMO_FFTW
    /* X[k] = sum over j of x[j] e^(-2 pi i j k / L), directly and through a plan. */
    enum { L = 4 };
    double in[L][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, out[L][2], dft[L][2];
    const double pi = acos(-1.0);
    for (int k = 0; k < L; ++k) {
        dft[k][0] = dft[k][1] = 0;
        for (int j = 0; j < L; ++j) {
            double t = -2 * pi * j * k / L;
            dft[k][0] += in[j][0] * cos(t) - in[j][1] * sin(t);
            dft[k][1] += in[j][0] * sin(t) + in[j][1] * cos(t);
        }
    }
    printf("X = DFT of x = [1 2 3 4] (real and imaginary parts):\n");
    void *plan = fftw_plan_dft_1d(L, in, out, kForward, kEstimate);
    if (plan != NULL) {
        fftw_execute(plan);
        fftw_destroy_plan(plan);
    }
    report("fftw_execute", plan != NULL ? &out[0][0] : &in[0][0], &dft[0][0], 2 * L, plan == NULL);
#endif

    static const char *const backends[] = {"libaxo_", "omp", "librtq", NULL};
    static const char *const reference[] = {"blas", "lapack", "tmglib", "fftw", NULL};
    print_mapped("backend libraries the loader opened:", backends);
    print_mapped("reference libraries behind them:", reference);
    printf("%d of %d checks passed\n", passed, checks);
    return passed == checks ? 0 : 1;
}
