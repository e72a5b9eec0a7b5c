// Real work through the library against the same reference routine called
// directly: ddot_ at n = 1,000 and dgemm_ at n = 64.
//
// Through the library a call goes to the entry point of libaxo_rt.so.2,
// then to the reference interface layer's forwarder, then to the routine of
// the system's reference BLAS.  The direct call goes to that very routine,
// opened here in a namespace of its own as the reference layers open it
// (so that its own calls do not bind to the library's names either).
//
// The program lies in the build's output directory, beside the library and
// the reference set; compare the pairs' times (through / direct).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" {
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc, size_t lta, size_t ltb);
int AXO_Set_Threading_Layer(int);
int AXO_Set_Interface_Layer(int);
}

namespace {

using DdotFn = decltype(&ddot_);
using DgemmFn = decltype(&dgemm_);

DdotFn ddot_direct;
DgemmFn dgemm_direct;

[[noreturn]] void die(const char *what) {
    fprintf(stderr, "reference benchmark: %s\n", what);
    exit(1);
}

constexpr int kDotN = 1000, kGemmN = 64;

// One set of operands for both forms of a pair, so that only the way in
// differs.
alignas(64) double x[kDotN], y[kDotN];
alignas(64) double a[kGemmN * kGemmN], b[kGemmN * kGemmN], c[kGemmN * kGemmN];

void fill(double *v, int n, unsigned seed) {
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<double>(seed >> 16 & 0x7fff) / 32768.0 - 0.5;
    }
}

void setup() {
    void *blas = dlmopen(LM_ID_NEWLM, "libblas.so.3", RTLD_NOW | RTLD_LOCAL);
    if (blas == nullptr)
        die(dlerror());
    ddot_direct = reinterpret_cast<DdotFn>(dlsym(blas, "ddot_"));
    dgemm_direct = reinterpret_cast<DgemmFn>(dlsym(blas, "dgemm_"));
    if (ddot_direct == nullptr || dgemm_direct == nullptr)
        die("no ddot_ or dgemm_ in libblas.so.3");
    fill(x, kDotN, 1);
    fill(y, kDotN, 2);
    fill(a, kGemmN * kGemmN, 3);
    fill(b, kGemmN * kGemmN, 4);
    // The plain layers whatever the environment says.
    AXO_Set_Threading_Layer(1);
    AXO_Set_Interface_Layer(0);
}

template <bool direct> void dot(benchmark::State &state) {
    const int n = kDotN, inc = 1;
    DdotFn f = direct ? ddot_direct : ddot_;
    for (auto _ : state)
        benchmark::DoNotOptimize(f(&n, x, &inc, y, &inc));
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool direct> void gemm(benchmark::State &state) {
    const int n = kGemmN;
    const double alpha = 1, beta = 0;
    DgemmFn f = direct ? dgemm_direct : dgemm_;
    for (auto _ : state) {
        f("N", "N", &n, &n, &n, &alpha, a, &n, b, &n, &beta, c, &n, 1, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n * n * n);
}

} // namespace

int main(int argc, char **argv) {
    setup();
    benchmark::RegisterBenchmark("ddot_/n=1000/direct", dot<true>);
    benchmark::RegisterBenchmark("ddot_/n=1000/through_library", dot<false>);
    benchmark::RegisterBenchmark("dgemm_/n=64/direct", gemm<true>);
    benchmark::RegisterBenchmark("dgemm_/n=64/through_library", gemm<false>);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
