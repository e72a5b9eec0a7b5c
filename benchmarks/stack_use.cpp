// The stack a process's first call needs beyond the dynamic linker's own:
// the high-water mark of a thread whose stack is filled with a pattern,
// above that of an empty thread, for the first ddot_ through the library
// and for the same dynamic-linker calls made directly.
//
//     axo_stack_bench [--reps N]
//
// Two cases, each in fresh processes: a cold first call that opens the
// benchmark's stand-in base set beside this program, and a failing one (a
// copy of this program and the library in a directory of their own, no
// base set: both messages printed, an exit handler that returns).  In the
// failing case the handler is installed from the measured thread, so its
// setter's own failing first call, with path discovery, is measured too.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends.inc"
#include "bench_util.h"

const char *const kBenchName = "stack";

extern char **environ;

namespace {

constexpr size_t kStack = 1 << 20;
constexpr uint64_t kFill = 0x5a5a5a5aa5a5a5a5ULL;

// --- one measurement, in the child ---------------------------------------------

std::string g_dir; // with a trailing '/'
void (*g_work)();

void *run_work(void *) {
    if (g_work != nullptr)
        g_work();
    return nullptr;
}

// Bytes of the thread's stack that work() and the thread's start wrote.
size_t high_water(void (*work)()) {
    void *mem = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        die("mmap");
    auto *words = static_cast<uint64_t *>(mem);
    std::fill(words, words + kStack / 8, kFill);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, mem, kStack);
    g_work = work;
    pthread_t t;
    if (pthread_create(&t, &attr, run_work, nullptr) != 0)
        die("pthread_create");
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    size_t i = 0;
    while (i < kStack / 8 && words[i] == kFill)
        ++i;
    munmap(mem, kStack);
    return kStack - i * 8;
}

void quiet_handler(int) {}

// Through the library, opened before the measured thread starts.
void *g_rt;

void library_call() {
    const int n = 1;
    const double x = 1;
    reinterpret_cast<double (*)(const int *, const double *, const int *, const double *, const int *)>(
        dlsym(g_rt, "ddot_"))(&n, &x, &n, &x, &n);
}

void library_fail() {
    reinterpret_cast<void (*)(void (*)(int))>(dlsym(g_rt, "AXO_Set_Exit_Handler"))(quiet_handler);
    library_call();
}

// The loader's dynamic-linker calls made directly, with paths spelled out
// beforehand in static storage.
const char *const kIfaces[] = AXO_INTERFACE_LIBS;
const char *const kThreads[] = AXO_THREADING_LIBS;
const char *const kRuntimes[][3] = AXO_RUNTIME_LIBS;
std::string g_core, g_runtime, g_thread, g_iface;
char g_exe[4096];

int visit(dl_phdr_info *, size_t, void *) { return 1; }

void discover() {
    dl_iterate_phdr(visit, nullptr);
    if (readlink("/proc/self/exe", g_exe, sizeof g_exe) < 1)
        die("readlink");
}

void direct_call() {
    discover();
    for (const char *probe : {"libgomp.so", "libgomp.so.1", "libpgmp.so"})
        dlopen(probe, RTLD_LAZY | RTLD_NOLOAD);
    void *h = nullptr;
    for (const std::string *p : {&g_core, &g_runtime, &g_thread, &g_iface})
        if ((h = dlopen(p->c_str(), RTLD_LAZY | RTLD_GLOBAL)) == nullptr)
            die(dlerror());
    void *f = dlsym(h, "DDOT");
    if (f == nullptr)
        die("no DDOT in the interface layer");
}

void direct_fail() {
    discover();
    if (dlopen(g_core.c_str(), RTLD_LAZY | RTLD_GLOBAL) != nullptr)
        die("the core opened");
    printf("VEXIL AXO ERROR: %s.\n", dlerror());
    dlopen(AXO_CORE_LIB, RTLD_LAZY | RTLD_GLOBAL);
    printf("Vexil AXO FATAL ERROR: Cannot load %s.\n", AXO_CORE_LIB);
    fflush(nullptr);
    quiet_handler(2);
}

int child(const std::string &which) {
    g_dir = own_dir();
    g_core = g_dir + AXO_CORE_LIB;
    g_runtime = g_dir + kRuntimes[0][0];
    g_thread = g_dir + kThreads[0];
    g_iface = g_dir + kIfaces[0];
    void (*work)() = nullptr;
    if (which == "library" || which == "library-fail") {
        g_rt = dlopen((g_dir + "libaxo_rt.so.2").c_str(), RTLD_LAZY | RTLD_GLOBAL);
        if (g_rt == nullptr)
            die(dlerror());
        work = which == "library" ? library_call : library_fail;
    } else if (which == "direct" || which == "direct-fail") {
        work = which == "direct" ? direct_call : direct_fail;
    } else {
        die("unknown case " + which);
    }
    size_t empty = high_water(nullptr);
    size_t used = high_water(work);
    fflush(nullptr);
    printf("\nstack-use %zu\n", used - empty);
    return 0;
}

// --- the runs, in the parent -------------------------------------------------------

// The most any of reps runs used.
long most(const std::string &prog, const std::string &which, int reps) {
    long m = 0;
    for (int i = 0; i < reps; ++i) {
        Run r = run({prog, "--case", which}, false);
        const std::string &out = r.out;
        if (r.status != 0)
            die(prog + " " + which + " failed:\n" + out);
        size_t p = out.rfind("stack-use ");
        if (p == std::string::npos)
            die(which + ": no figure in\n" + out);
        m = std::max(m, atol(out.c_str() + p + 10));
    }
    return m;
}

void copy_file(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "wb");
    if (in == nullptr || out == nullptr)
        die("cannot copy " + from);
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;)
        fwrite(buf, 1, n, out);
    fclose(in);
    if (fclose(out) != 0 || chmod(to.c_str(), 0755) != 0)
        die("cannot copy " + from);
}

} // namespace

int main(int argc, char **argv) {
    int reps = 5;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--case") == 0 && i + 1 < argc)
            return child(argv[i + 1]);
        if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = std::max(1, atoi(argv[++i]));
        else
            die(std::string("unknown argument ") + argv[i] + " (--reps N)");
    }
    const std::string dir = own_dir();
    char tmpl[] = "/tmp/axo-stack-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        die("mkdtemp");
    const std::string bare = std::string(tmpl) + "/";
    copy_file(dir + "axo_stack_bench", bare + "axo_stack_bench");
    copy_file(dir + "libaxo_rt.so.2", bare + "libaxo_rt.so.2");

    printf("stack of a first call above an empty thread, the most of %d runs, in bytes:\n", reps);
    printf("  %-36s %8s %8s %8s\n", "", "library", "direct", "loader");
    struct {
        const char *what, *prog_dir, *library, *direct;
    } cases[] = {
        {"cold first call, stand-in base set", dir.c_str(), "library", "direct"},
        {"failing first call, returning handler", bare.c_str(), "library-fail", "direct-fail"},
    };
    for (const auto &c : cases) {
        const std::string prog = std::string(c.prog_dir) + "axo_stack_bench";
        long lib = most(prog, c.library, reps), direct = most(prog, c.direct, reps);
        printf("  %-36s %8ld %8ld %+8ld   target: at most +6144\n", c.what, lib, direct, lib - direct);
    }
    unlink((bare + "axo_stack_bench").c_str());
    unlink((bare + "libaxo_rt.so.2").c_str());
    rmdir(tmpl);
    return 0;
}
