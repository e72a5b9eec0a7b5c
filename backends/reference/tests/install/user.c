/* A user program built against an installed copy: it computes through the
 * Fortran BLAS, CBLAS, LAPACK and LAPACKE names and a service entry, checks
 * every answer, and prints the directories of the backend libraries that
 * were opened. */
#include <math.h>
#include <stdio.h>
#include <string.h>

double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc, size_t lta, size_t ltb);
double cblas_ddot(int n, const double *x, int incx, const double *y, int incy);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb, int *info);
int LAPACKE_dgesv(int layout, int n, int nrhs, double *a, int lda, int *ipiv, double *b, int ldb);
int AXO_Get_Max_Threads(void);

/* Each check adds 0 or 1 to ok, so the exit status is 0 when the sum reaches 6; the mapped
   libraries are listed without affecting it. */
int main(void) {
    const int two = 2, one = 1;
    const double x[2] = {3, 4}, a[4] = {2, 1, 1, 3}, alpha = 1, beta = 0;
    double c[2], lu[4], b[2];
    int ipiv[2], info, ok = 0;

    ok += ddot_(&two, x, &one, x, &one) == 25;
    ok += cblas_ddot(2, x, 1, x, 1) == 25;
    /* The arrays are column-major: a times x is (2*3 + 1*4, 1*3 + 3*4) = (10, 15). The two
       trailing 1s are the lengths of the "N" strings, passed by value after the Fortran arguments. */
    dgemm_("N", "N", &two, &one, &two, &alpha, a, &two, x, &two, &beta, c, &two, 1, 1);
    ok += c[0] == 10 && c[1] == 15;
    /* The solver overwrites the matrix with its factors and b with the solution, so each solve
       starts from fresh copies. With c as right-hand side the solution must be x again, (3, 4). */
    memcpy(lu, a, sizeof lu);
    memcpy(b, c, sizeof b);
    dgesv_(&two, &one, lu, &two, ipiv, b, &two, &info);
    ok += info == 0 && fabs(b[0] - 3) < 1e-12 && fabs(b[1] - 4) < 1e-12;
    memcpy(lu, a, sizeof lu);
    memcpy(b, c, sizeof b);
    /* 102 is the column-major layout, matching how a is stored. */
    ok += LAPACKE_dgesv(102, 2, 1, lu, 2, ipiv, b, 2) == 0 && fabs(b[0] - 3) < 1e-12 && fabs(b[1] - 4) < 1e-12;
    ok += AXO_Get_Max_Threads() == 1;

    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096];
    while (maps != NULL && fgets(line, sizeof line, maps) != NULL) {
        char *path = strchr(line, '/');
        /* The line still ends in the newline fgets kept, so the format adds none. */
        if (path != NULL && strstr(path, "/libaxo_") != NULL && strstr(path, "(deleted)") == NULL)
            printf("mapped %s", path);
    }
    if (maps != NULL)
        fclose(maps);
    printf("%d of 6 checks passed\n", ok);
    return ok == 6 ? 0 : 1;
}
