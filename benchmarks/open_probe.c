/* One dlopen of the library named on the command line, in a fresh process:
 * prints the nanoseconds it took.  Linked to nothing but the C library, so
 * that the library brings its own dependencies.  Under callgrind the
 * instructions of axo_bench_measured are the dlopen's.
 *
 *     axo_open_probe PATH lazy|now|lazy+libdl
 *
 * lazy+libdl opens libdl.so.2 first, untimed, as a program linked to it
 * has it.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

__attribute__((noinline)) void *axo_bench_measured(const char *path, int flags) { return dlopen(path, flags); }

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    int flags = (strcmp(argv[2], "now") == 0 ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL;
    if (strcmp(argv[2], "lazy+libdl") == 0 && dlopen("libdl.so.2", RTLD_NOW) == NULL)
        return 1;
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    void *h = axo_bench_measured(argv[1], flags);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (h == NULL) {
        fprintf(stderr, "axo_open_probe: %s\n", dlerror());
        return 1;
    }
    printf("%lld\n", (long long)(b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec));
    return 0;
}
