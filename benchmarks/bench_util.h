// What the benchmark programs share: how they stop on an error, where they
// find the files laid out beside them, and how they run a child.
#ifndef AXO_BENCH_UTIL_H
#define AXO_BENCH_UTIL_H

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The monotonic clock, in nanoseconds.
inline long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The environment of a child: the loader's and the dynamic linker's
// variables left out.
inline std::vector<char *> child_env() {
    std::vector<char *> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "AXO_", 4) != 0 && strncmp(*e, "LD_", 3) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

struct Run {
    int status = -1; // exit status, -1 when it did not exit or start
    std::string out;
    long long started = 0; // monotonic clock just before the spawn
};

// Runs argv (found on PATH) with child_env(), its standard output
// captured and, when quiet, its standard error thrown away.
inline Run run(const std::vector<std::string> &argv, bool quiet = true) {
    int fds[2];
    if (pipe(fds) != 0)
        die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    if (quiet)
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    static std::vector<char *> env = child_env();
    Run r;
    pid_t pid;
    r.started = now_ns();
    int err = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

#endif
