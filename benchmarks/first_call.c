/* A program whose first act is one ddot_: prints the monotonic clock (in
 * nanoseconds) when the call has returned, and ends at once.  Built linked
 * to libaxo_rt.so.2 (with stand-in or reference backends beside it) and
 * linked to libblas.so.3 directly.  Under callgrind the dump taken on entry
 * to axo_bench_returned holds the instructions from the start of the
 * process to there.
 */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);

__attribute__((noinline)) void axo_bench_returned(void) { __asm__ volatile(""); }

int main(void) {
    static const double x[4] = {1, 2, 3, 4};
    const int n = 4, one = 1;
    volatile double r = ddot_(&n, x, &one, x, &one);
    (void)r;
    axo_bench_returned();
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    printf("%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    fflush(stdout);
    _exit(0);
}
