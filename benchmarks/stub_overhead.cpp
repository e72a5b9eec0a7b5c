// Cost of the binding stubs: a resolved tail stub and a resolved
// call-and-return stub against direct calls of the same backend routine (a
// bare return), and the cost of a first call with the base set loaded.
//
// The program lives in a directory of its own together with a copy of
// libaxo_rt.so.2 and the benchmark backends; it opens the library from
// there, so the loader finds those backends and nothing else.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends.inc"
#include "bench_util.h"

const char *const kBenchName = "stub";
#include "manifest.h"

namespace {

using DdotFn = double (*)(const int *, const double *, const int *, const double *, const int *);
using DgemmFn = void (*)(const char *, const char *, const int *, const int *, const int *, const double *,
                         const double *, const int *, const double *, const int *, const double *, double *,
                         const int *);
// The same routine as the backend sees it: two CHARACTER lengths appended.
using DgemmFullFn = void (*)(const char *, const char *, const int *, const int *, const int *, const double *,
                             const double *, const int *, const double *, const int *, const double *, double *,
                             const int *, size_t, size_t);
using EntryFn = void (*)();

DdotFn ddot_stub, ddot_direct;
DgemmFn dgemm_stub;
DgemmFullFn dgemm_direct;

// Entry points not yet called, each with a slot of its own; used once.
std::vector<EntryFn> unresolved;

void *sym(void *handle, const char *name) {
    void *p = dlsym(handle, name);
    if (p == nullptr)
        die(std::string("no symbol ") + name);
    return p;
}

// One name per manifest row of a plain tail stub of the general resolver
// with a slot of its own, outside the service family.
std::vector<std::string> first_call_names() {
    std::vector<std::string> names;
    for (const ManifestRow &r : kManifest) {
        std::string primary = r.primary();
        if (strcmp(r.family, "service") == 0 || strcmp(r.resolver, "general") != 0 || strcmp(r.plain, "1") != 0 ||
            std::string("axo_slot_") + primary != r.slot)
            continue;
        if (strcmp(r.lookup, "DDOT") == 0 || strcmp(r.lookup, "DGEMM") == 0)
            continue;
        names.push_back(primary);
    }
    return names;
}

void setup() {
    std::string dir = own_dir();
    void *rt = dlopen((dir + "libaxo_rt.so.2").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (rt == nullptr)
        die(dlerror());
    // Fixed layers whatever the environment or the process has loaded.
    reinterpret_cast<int (*)(int)>(sym(rt, "AXO_Set_Threading_Layer"))(0);
    reinterpret_cast<int (*)(int)>(sym(rt, "AXO_Set_Interface_Layer"))(0);

    ddot_stub = reinterpret_cast<DdotFn>(sym(rt, "ddot_"));
    dgemm_stub = reinterpret_cast<DgemmFn>(sym(rt, "dgemm_"));
    for (const auto &n : first_call_names())
        unresolved.push_back(reinterpret_cast<EntryFn>(sym(rt, n.c_str())));

    // Resolves both slots and loads the base set.
    int one = 1;
    double x = 1.0, c = 0.0;
    ddot_stub(&one, &x, &one, &x, &one);
    dgemm_stub("N", "N", &one, &one, &one, &x, &x, &one, &x, &one, &x, &c, &one);

    static const char *const kIfaces[] = AXO_INTERFACE_LIBS;
    std::string iface = dir + kIfaces[0];
    void *backend = dlopen(iface.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (backend == nullptr)
        die(iface + " was not loaded by the first calls");
    ddot_direct = reinterpret_cast<DdotFn>(sym(backend, "DDOT"));
    dgemm_direct = reinterpret_cast<DgemmFullFn>(sym(backend, "DGEMM"));
}

struct Args {
    int n = 4, k = 4, inc = 1;
    double x[16] = {}, y[16] = {}, alpha = 1.0, beta = 0.0;
};

void tail_direct(benchmark::State &state) {
    Args a;
    for (auto _ : state)
        benchmark::DoNotOptimize(ddot_direct(&a.n, a.x, &a.inc, a.y, &a.inc));
}

void tail_stub(benchmark::State &state) {
    Args a;
    for (auto _ : state)
        benchmark::DoNotOptimize(ddot_stub(&a.n, a.x, &a.inc, a.y, &a.inc));
}

void call_direct(benchmark::State &state) {
    Args a;
    for (auto _ : state) {
        dgemm_direct("N", "N", &a.n, &a.n, &a.k, &a.alpha, a.x, &a.n, a.y, &a.k, &a.beta, a.x, &a.n, 1, 1);
        benchmark::ClobberMemory();
    }
}

void call_stub(benchmark::State &state) {
    Args a;
    for (auto _ : state) {
        dgemm_stub("N", "N", &a.n, &a.n, &a.k, &a.alpha, a.x, &a.n, a.y, &a.k, &a.beta, a.x, &a.n);
        benchmark::ClobberMemory();
    }
}

// Every iteration calls another entry point for the first time: stub head,
// lock, lookup in the loaded interface layer, slot store, unlock, forward.
void first_call(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        if (i == unresolved.size()) {
            state.SkipWithError("no unresolved entry point left");
            break;
        }
        unresolved[i++]();
    }
}

} // namespace

int main(int argc, char **argv) {
    setup();
    benchmark::RegisterBenchmark("tail/ddot_/direct", tail_direct);
    benchmark::RegisterBenchmark("tail/ddot_/stub", tail_stub);
    benchmark::RegisterBenchmark("call/dgemm_/direct_15_args", call_direct);
    benchmark::RegisterBenchmark("call/dgemm_/stub", call_stub);
    // Each entry point has a single first call: one run over all of them.
    if (!unresolved.empty())
        benchmark::RegisterBenchmark("first_call/distinct_unresolved_tail_entry", first_call)
            ->Iterations(static_cast<benchmark::IterationCount>(unresolved.size()))
            ->Repetitions(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
