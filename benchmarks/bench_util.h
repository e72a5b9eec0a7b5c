// What the benchmark programs share: how they stop on an error, and where
// they find the files laid out beside them.
#ifndef AXO_BENCH_UTIL_H
#define AXO_BENCH_UTIL_H

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

// Set by each program: the word its error messages begin with.
extern const char *const kBenchName;

[[noreturn]] inline void die(const std::string &what) {
    fprintf(stderr, "%s benchmark: %s\n", kBenchName, what.c_str());
    exit(1);
}

// This program's directory, with a trailing '/'.
inline std::string own_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        die("cannot read /proc/self/exe");
    buf[n] = '\0';
    strrchr(buf, '/')[1] = '\0';
    return buf;
}

#endif
