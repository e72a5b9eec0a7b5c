/* A test program's checks: each failed one is printed, the tally reported
 * at the end by the program. */
#ifndef REF_TEST_CHECK_H
#define REF_TEST_CHECK_H
#include <stdio.h>

static int checks, failed;

static void check(int ok, const char *what) {
    ++checks;
    if (!ok) {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}
#endif
