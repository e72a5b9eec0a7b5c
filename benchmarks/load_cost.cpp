// What loading libaxo_rt.so.2 costs and what each kind of entry point costs
// once resolved, printed as ratios in one run:
//
// - dlopen of the library against dlopen of the system's libblas.so.3, each
//   in a fresh process (axo_open_probe): time and instructions;
// - process start to the first ddot_ returned, through the library with the
//   benchmark's stand-in backends and with the reference set, against the
//   same program linked to libblas.so.3 directly (axo_first_call*): time
//   and instructions;
// - the instructions of each kind of entry's resolved path over a direct
//   call of the same do-nothing routine (this program, --paths, under
//   callgrind).
//
// Times are medians of interleaved runs; instructions are callgrind's
// counts, skipped when valgrind is not installed.
//
//     axo_load_bench [--reps N] [--no-callgrind]
//
// The program lives in the benchmark directory beside a copy of the library,
// its stand-in backends and the probes; the reference variant of the
// first-call program lives in the build's output directory above it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends.inc"
#include "bench_util.h"

const char *const kBenchName = "load";

extern char **environ;

namespace {

// This program's directory, without the trailing '/'.
std::string bench_dir() {
    std::string dir = own_dir();
    dir.pop_back();
    return dir;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// --- resolved paths (--paths): run under callgrind, one dump per measurement ---

constexpr int kCalls = 1000;

// Operands of every call; the routines do nothing with them.
alignas(64) double g_x[64], g_y[64];
alignas(64) unsigned char g_desc[1024];
int64_t g_n = 4, g_one = 1, g_mode = 0x3;
char g_char = 'U';

template <class F> F as(void *p) { return reinterpret_cast<F>(p); }

#define LOOP for (int i_ = 0; i_ < kCalls; ++i_)

__attribute__((noinline)) void run_ddot(void *fn) {
    auto f = as<double (*)(const void *, const void *, const void *, const void *, const void *)>(fn);
    LOOP f(&g_n, g_x, &g_one, g_y, &g_one);
}

__attribute__((noinline)) void run_dgemm(void *fn) {
    auto f =
        as<void (*)(const void *, const void *, const void *, const void *, const void *, const void *, const void *,
                    const void *, const void *, const void *, const void *, void *, const void *)>(fn);
    LOOP f("N", "N", &g_n, &g_n, &g_n, g_x, g_x, &g_n, g_y, &g_n, g_y, g_x, &g_n);
}

__attribute__((noinline)) void run_dlatms(void *fn) {
    auto f = as<int64_t (*)(void *, void *, void *, void *, void *, void *, void *, void *, void *, void *, char,
                            void *, void *, double, double)>(fn);
    LOOP f(g_x, g_x, g_x, g_x, g_x, g_x, g_x, g_x, g_x, g_x, g_char, g_x, g_x, 1.0, 2.0);
}

__attribute__((noinline)) void run_vdexp(void *fn) {
    auto f = as<void (*)(const void *, void *, void *)>(fn);
    LOOP f(&g_n, g_x, g_y);
}

__attribute__((noinline)) void run_setmode(void *fn) {
    auto f = as<int64_t (*)(const void *)>(fn);
    LOOP f(&g_mode);
}

__attribute__((noinline)) void run_cauchy(void *fn) {
    auto f = as<int64_t (*)(const void *, const void *, const void *, void *, const void *, const void *)>(fn);
    LOOP f(&g_n, &g_n, &g_n, g_x, g_y, g_y);
}

__attribute__((noinline)) void run_sparse_mv(void *fn) {
    auto f = as<int64_t (*)(const void *, const void *, const void *, const void *, void *, const void *, void *)>(fn);
    LOOP f(&g_n, g_y, &g_n, g_desc, g_x, g_y, g_x);
}

__attribute__((noinline)) void run_sparse_hint(void *fn) {
    auto f = as<int64_t (*)(const void *, const void *, const void *, const void *, const void *, const void *)>(fn);
    LOOP f(&g_n, &g_n, g_desc, &g_n, &g_n, &g_n);
}

__attribute__((noinline)) void run_newtask_c(void *fn) {
    auto f = as<int64_t (*)(void *, int64_t, void *, int64_t, int64_t, void *, int64_t)>(fn);
    LOOP f(g_x, 4, g_x, 1, 2, g_y, 3);
}

__attribute__((noinline)) void run_newtask_f(void *fn) {
    auto f = as<int64_t (*)(void *, const void *, void *, const void *, const void *, void *, const void *)>(fn);
    LOOP f(g_x, &g_n, g_x, &g_one, &g_one, g_y, &g_one);
}

__attribute__((noinline)) void run_vmdexp(void *fn) {
    auto f = as<void (*)(int64_t, void *, void *, uint64_t)>(fn);
    LOOP f(4, g_x, g_y, 3);
}

__attribute__((noinline)) void run_vmdexp_f(void *fn) {
    auto f = as<void (*)(const void *, void *, void *, const void *)>(fn);
    LOOP f(&g_n, g_x, g_y, &g_mode);
}

} // namespace

// The library's mode setter, called by this program through its PLT as any
// program calls it.
extern "C" int64_t VMLSETMODE_(const void *mode);

namespace {

// The baseline of a bracket: the caller makes both mode calls and calls
// the routine itself.
__attribute__((noinline)) void run_bracket_by_hand(void *fn) {
    auto f = as<void (*)(int64_t, void *, void *)>(fn);
    LOOP {
        int32_t mode = 3;
        int32_t prev = static_cast<int32_t>(VMLSETMODE_(&mode));
        f(4, g_x, g_y);
        VMLSETMODE_(&prev);
    }
}

__attribute__((noinline)) void run_compute(void *fn) {
    auto f = as<int64_t (*)(void *, void *, ...)>(fn);
    LOOP f(g_desc, g_x);
}

__attribute__((noinline)) void run_set_value(void *fn) {
    auto f = as<int64_t (*)(void *, int32_t, ...)>(fn);
    LOOP f(g_desc, 0, 7);
}

__attribute__((noinline)) void run_new_stream(void *fn) {
    auto f = as<int64_t (*)(void *, uint64_t, uint64_t)>(fn);
    LOOP f(g_x, 1, 7);
}

struct Sample {
    const char *kind, *entry, *lookup;
    void (*run)(void *);
    void (*baseline)(void *); // null: run with the routine itself
    int limit;                // the most it may cost (-1: none)
    const char *why;          // how the limit is made up
};

// The limits: a tail stub's four instructions; a stack char's load and
// store more; an adapter's or switch's reads plus 8, a read being each
// load through an address, an optional one's null test (two), an address
// taken from a stack word and a value put into one; a bracket's 16 beyond
// its two mode calls and the routine's call.  A bracket is measured against
// a caller that makes the two mode calls (through its PLT) and calls the
// routine itself.
const Sample kSamples[] = {
    {"tail stub", "ddot_", "DDOT", run_ddot, nullptr, 4, "the protocol"},
    {"call-and-return stub", "dgemm_", "DGEMM", run_dgemm, nullptr, -1, ""},
    {"stack char", "LAPACKE_dlatms", "LAPACKE_dlatms", run_dlatms, nullptr, 6, "4 + load + store"},
    {"adapter, width of the layer", "vdexp_", "vdExp", run_vdexp, nullptr, 12, ""},
    {"adapter", "VMLSETMODE_", "vmlSetMode", run_setmode, nullptr, 9, "1 read + 8"},
    {"adapter, floats", "VSRNGCAUCHY_", "vsRngCauchy", run_cauchy, nullptr, 13, "5 reads + 8"},
    {"adapter by name", "AXO_SPARSE_D_MV", "axo_sparse_d_mv", run_sparse_mv, nullptr, 15, ""},
    {"adapter by name, call", "AXO_SPARSE_SET_MM_HINT", "axo_sparse_set_mm_hint", run_sparse_hint, nullptr, 19,
     "7 reads + 8 + 4 for its call and return"},
    {"width switch", "dfdNewTask1D", "dfdNewTask1D", run_newtask_c, nullptr, 15, ""},
    {"width switch, by reference", "dfdnewtask1d_", "dfdNewTask1D", run_newtask_f, nullptr, 20, "12 reads + 8"},
    {"mode bracket", "vmdExp", "vdExp", run_vmdexp, run_bracket_by_hand, 16, "over its mode calls"},
    {"mode bracket, by reference", "VMDEXP_", "vdExp", run_vmdexp_f, run_bracket_by_hand, -1, ""},
    {"variadic forwarder, compute", "DftiComputeForward", "DftiComputeForward", run_compute, nullptr, -1, ""},
    {"variadic forwarder, set value", "DftiSetValue", "DftiSetValue", run_set_value, nullptr, -1, ""},
    {"hand-written, stream creation", "vslNewStream", "vslNewStreamEx", run_new_stream, nullptr, -1, ""},
};

} // namespace

// The one function callgrind zeroes before and dumps after.
extern "C" __attribute__((noinline)) void axo_bench_measured(void (*run)(void *), void *fn) { run(fn); }

namespace {

void *sym(void *h, const char *name) {
    void *p = dlsym(h, name);
    if (p == nullptr)
        die(std::string("no symbol ") + name);
    return p;
}

int paths() {
    std::string dir = bench_dir();
    // The copy beside this program, which is linked to it.
    void *rt = dlopen((dir + "/libaxo_rt.so.2").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (rt == nullptr)
        die(dlerror());
    as<int (*)(int)>(sym(rt, "AXO_Set_Threading_Layer"))(0);
    as<int (*)(int)>(sym(rt, "AXO_Set_Interface_Layer"))(0);
    // A descriptor of one data pointer, signed.
    int32_t count = 1;
    uint32_t sig = 0x544644;
    memcpy(g_desc + 48, &count, 4);
    memcpy(g_desc + 56, &sig, 4);
    // The first call of every sample resolves it (and loads the base set).
    std::vector<std::pair<void *, void *>> fns;
    for (const Sample &s : kSamples) {
        void *e = sym(rt, s.entry);
        s.run(e);
        fns.push_back({e, nullptr});
    }
    static const char *const kIfaces[] = AXO_INTERFACE_LIBS;
    void *iface = dlopen((dir + "/" + kIfaces[0]).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (iface == nullptr)
        die("the interface layer was not loaded by the first calls");
    for (size_t i = 0; i < fns.size(); ++i) {
        fns[i].second = sym(iface, kSamples[i].lookup);
        (kSamples[i].baseline ? kSamples[i].baseline : kSamples[i].run)(fns[i].second);
    }
    // Entry, then its baseline: two dumps per sample, in this order.
    for (size_t i = 0; i < fns.size(); ++i) {
        axo_bench_measured(kSamples[i].run, fns[i].first);
        axo_bench_measured(kSamples[i].baseline ? kSamples[i].baseline : kSamples[i].run, fns[i].second);
    }
    return 0;
}

// --- processes -------------------------------------------------------------------

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Callgrind's output files: one per dump, in the order taken.
struct Callgrind {
    std::string dir;

    Callgrind() {
        char tmpl[] = "/tmp/axo-load-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            die("mkdtemp");
        dir = tmpl;
    }
    ~Callgrind() {
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    unlink((dir + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(dir.c_str());
    }

    // Runs argv under callgrind with the options given; the totals of each
    // dump in order (the dump at the end last), empty on failure.
    std::vector<long long> counts(const std::vector<std::string> &opts, const std::vector<std::string> &argv,
                                  std::string *out = nullptr) {
        static int k = 0;
        std::string base = dir + "/cg" + std::to_string(++k);
        std::vector<std::string> a = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + base};
        a.insert(a.end(), opts.begin(), opts.end());
        a.insert(a.end(), argv.begin(), argv.end());
        Run r = run(a);
        if (out != nullptr)
            *out = r.out;
        std::vector<long long> totals;
        if (r.status != 0)
            return totals;
        auto total_of = [](const std::string &file) {
            FILE *f = fopen(file.c_str(), "r");
            long long v = -1;
            char line[512];
            while (f != nullptr && fgets(line, sizeof line, f) != nullptr)
                if (strncmp(line, "totals:", 7) == 0 || strncmp(line, "summary:", 8) == 0)
                    v = atoll(strchr(line, ':') + 1);
            if (f != nullptr)
                fclose(f);
            return v;
        };
        for (int i = 1; exists(base + "." + std::to_string(i)); ++i)
            totals.push_back(total_of(base + "." + std::to_string(i)));
        if (exists(base))
            totals.push_back(total_of(base));
        return totals;
    }
};

bool have_valgrind() { return run({"valgrind", "--version"}).status == 0; }

std::string ratio(double a, double b) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2fx", b > 0 ? a / b : 0.0);
    return buf;
}

void dlopen_cost(const std::string &dir, const std::string &blas, int reps, Callgrind *cg) {
    const std::string probe = dir + "/axo_open_probe", rt = dir + "/libaxo_rt.so.2";
    printf("\ndlopen in a fresh process, against %s:\n", blas.c_str());
    for (const char *mode : {"lazy", "lazy+libdl", "now"}) {
        std::vector<double> t_rt, t_blas;
        for (int i = 0; i < reps; ++i) {
            for (auto [path, into] : {std::pair{&rt, &t_rt}, std::pair{&blas, &t_blas}}) {
                Run r = run({probe, *path, mode});
                if (r.status != 0)
                    die("axo_open_probe " + *path + " failed");
                into->push_back(atof(r.out.c_str()));
            }
        }
        const char *what = strcmp(mode, "lazy") == 0  ? "RTLD_LAZY"
                           : strcmp(mode, "now") == 0 ? "RTLD_NOW"
                                                      : "RTLD_LAZY, libdl.so.2 in the process";
        printf("  %-37s time %s (%.0f us / %.0f us)", what, ratio(median(t_rt), median(t_blas)).c_str(),
               median(t_rt) / 1e3, median(t_blas) / 1e3);
        if (cg != nullptr) {
            auto a = cg->counts({"--toggle-collect=axo_bench_measured"}, {probe, rt, mode});
            auto b = cg->counts({"--toggle-collect=axo_bench_measured"}, {probe, blas, mode});
            if (!a.empty() && !b.empty())
                printf("   instructions %s (%lld / %lld)", ratio(a.back(), b.back()).c_str(), a.back(), b.back());
        }
        printf("%s\n", strcmp(mode, "lazy") == 0 ? "   target: at most 1.5x time, 1x instructions" : "");
    }
}

void start_cost(const std::string &dir, int reps, Callgrind *cg) {
    const std::string direct = dir + "/axo_first_call_blas", stand = dir + "/axo_first_call",
                      ref = dir + "/../axo_first_call_ref";
    if (!exists(direct)) {
        printf("start to first call: skipped (no libblas.so.3 to link the direct program against)\n");
        return;
    }
    std::vector<std::pair<std::string, std::string>> progs = {{"linked to libblas.so.3", direct},
                                                              {"stand-in backends", stand}};
    if (exists(ref))
        progs.push_back({"reference set", ref});
    std::vector<std::vector<double>> t(progs.size());
    for (int i = 0; i < reps; ++i)
        for (size_t k = 0; k < progs.size(); ++k) {
            Run r = run({progs[k].second});
            if (r.status != 0)
                die(progs[k].second + " failed");
            t[k].push_back(static_cast<double>(atoll(r.out.c_str()) - r.started));
        }
    std::vector<long long> ir(progs.size(), -1);
    if (cg != nullptr)
        for (size_t k = 0; k < progs.size(); ++k) {
            auto c = cg->counts({"--dump-before=axo_bench_returned"}, {progs[k].second});
            if (c.size() >= 2)
                ir[k] = c.front();
        }
    printf("\nprocess start to the first ddot_ returned, against the program linked to libblas.so.3 (%.0f us):\n",
           median(t[0]) / 1e3);
    for (size_t k = 1; k < progs.size(); ++k) {
        printf("  %-18s  time %s (%.0f us)", progs[k].first.c_str(), ratio(median(t[k]), median(t[0])).c_str(),
               median(t[k]) / 1e3);
        if (ir[k] > 0 && ir[0] > 0)
            printf("   instructions %s (%lld / %lld)", ratio(ir[k], ir[0]).c_str(), ir[k], ir[0]);
        printf("%s\n", k == 1 ? "   target: at most 1.2x time" : "");
    }
}

void path_cost(const std::string &dir, Callgrind *cg) {
    printf("\nresolved path over a direct call of the same routine, instructions per call:\n");
    if (cg == nullptr) {
        printf("  skipped (counted by callgrind: apt-get install valgrind)\n");
        return;
    }
    auto c = cg->counts({"--zero-before=axo_bench_measured", "--dump-after=axo_bench_measured"},
                        {dir + "/axo_load_bench", "--paths"});
    const size_t n = sizeof kSamples / sizeof kSamples[0];
    if (c.size() < 2 * n) {
        printf("  failed: %zu of %zu counts\n", c.size(), 2 * n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const Sample &s = kSamples[i];
        double over = static_cast<double>(c[2 * i] - c[2 * i + 1]) / kCalls;
        printf("  %-30s %-24s %+6.1f", s.kind, s.entry, over);
        if (s.limit >= 0)
            printf("   target: at most +%d%s%s%s", s.limit, *s.why ? " (" : "", s.why, *s.why ? ")" : "");
        printf("\n");
    }
}

} // namespace

int main(int argc, char **argv) {
    int reps = 41;
    bool callgrind = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--paths") == 0)
            return paths();
        if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = std::max(1, atoi(argv[++i]));
        else if (strcmp(argv[i], "--no-callgrind") == 0)
            callgrind = false;
        else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            die(std::string("unknown argument ") + argv[i] + " (--reps N, --no-callgrind, --only dlopen|start|paths)");
    }
    std::string dir = bench_dir();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Callgrind cg;
    Callgrind *use = callgrind && have_valgrind() ? &cg : nullptr;
    if (callgrind && use == nullptr)
        printf("valgrind not found: no instruction counts (apt-get install valgrind)\n");
    printf("medians of %d interleaved runs%s\n", reps, use ? "; instructions counted by callgrind" : "");
    if (only.empty() || only == "dlopen")
        dlopen_cost(dir, "libblas.so.3", reps, use);
    if (only.empty() || only == "start")
        start_cost(dir, reps, use);
    if (only.empty() || only == "paths")
        path_cost(dir, use);
    return 0;
}
