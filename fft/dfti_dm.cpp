// Distributed-memory DFTI variadic forwarders.  All resolve on the
// cluster-FFT-core resolver before they look at their arguments and return
// the routine's 64-bit result; an unresolved slot (the exit handler
// returned) gives 0 without a call.
#include <stdarg.h>
#include <stdint.h>

#include "entry.h"
#include "hand.h"

extern "C" {

// Service entry: the backend's MPI wrapper table.
__attribute__((visibility("default"))) void *axo_serv_get_mpi_wrappers(void);
}

namespace {

constexpr int64_t kBadParameter = 2;
constexpr int64_t kInternal = 7;

constexpr int kConverter = 61;      // wrapper-table entry that converts a communicator
constexpr int32_t kPlacement = 11;  // the parameter the compute entries query
constexpr int32_t kOutOfPlace = 44; // its answer for a separate output

const char kQuery[] = AXO_LOOKUP_DftiGetValueDM;

// The placement query of each compute entry, a slot of its own.
void *g_query_forward = nullptr;
void *g_query_backward = nullptr;

void *resolve(void **slot, const char *name) { return axo_entry_target(slot, name, axo_resolve_cdft_core); }

int64_t compute(void **slot, const char *name, void **query_slot, void *desc, void *input, va_list ap) {
    void *fn = resolve(slot, name);
    void *query = resolve(query_slot, kQuery);
    if (fn == nullptr || query == nullptr)
        return 0;
    // Eight bytes, zeroed: the routine may store four or eight; the low
    // four are the answer.
    int64_t placement = 0;
    int64_t status = reinterpret_cast<int64_t (*)(void *, int32_t, ...)>(query)(desc, kPlacement, &placement);
    if (status != 0)
        return status;
    auto call = reinterpret_cast<int64_t (*)(void *, void *, ...)>(fn);
    if (static_cast<int32_t>(placement) == kOutOfPlace)
        return call(desc, input, va_arg(ap, void *));
    return call(desc, input);
}

} // namespace

AXO_API int64_t DftiCreateDescriptorDM(uint64_t comm, void *handle, int32_t precision, int32_t domain,
                                       int64_t dimension, ...) {
    void *fn = resolve(&AXO_SLOT_DftiCreateDescriptorDM, AXO_LOOKUP_DftiCreateDescriptorDM);
    int32_t d = static_cast<int32_t>(dimension);
    if (d <= 0)
        return kBadParameter;
    if (fn == nullptr)
        return 0;
    // A missing table or converter is a failure, not a call through null.
    void *table = axo_serv_get_mpi_wrappers();
    if (table == nullptr)
        return kInternal;
    void *conv = axo_ref<void *>(static_cast<char *>(table) + 8 * kConverter);
    if (conv == nullptr)
        return kInternal;
    uint64_t copy = comm;
    uint64_t converted = reinterpret_cast<uint64_t (*)(void *)>(conv)(&copy);
    va_list ap;
    va_start(ap, dimension);
    uint64_t value = va_arg(ap, uint64_t);
    va_end(ap);
    return reinterpret_cast<int64_t (*)(uint64_t, void *, int32_t, int32_t, int64_t, ...)>(fn)(
        converted, handle, precision, domain, static_cast<int64_t>(d), value);
}

AXO_API int64_t DftiComputeForwardDM(void *desc, void *input, ...) {
    va_list ap;
    va_start(ap, input);
    int64_t r =
        compute(&AXO_SLOT_DftiComputeForwardDM, AXO_LOOKUP_DftiComputeForwardDM, &g_query_forward, desc, input, ap);
    va_end(ap);
    return r;
}

AXO_API int64_t DftiComputeBackwardDM(void *desc, void *input, ...) {
    va_list ap;
    va_start(ap, input);
    int64_t r =
        compute(&AXO_SLOT_DftiComputeBackwardDM, AXO_LOOKUP_DftiComputeBackwardDM, &g_query_backward, desc, input, ap);
    va_end(ap);
    return r;
}

namespace {

// The parameters DftiSetValueDM takes and how it reads their value: a
// double, a 32-bit integer or a pointer.  The parameter goes on widened to
// 64 bits.
constexpr struct {
    int32_t param;
    char kind;
} kSetKinds[] = {{4, 'D'}, {5, 'D'}, {11, 'I'}, {18, 'I'}, {19, 'I'}, {1004, 'P'}};

char set_kind(int32_t param) {
    for (const auto &k : kSetKinds)
        if (k.param == param)
            return k.kind;
    return 0;
}

} // namespace

AXO_API int64_t DftiSetValueDM(void *desc, int32_t param, ...) {
    void *fn = resolve(&AXO_SLOT_DftiSetValueDM, AXO_LOOKUP_DftiSetValueDM);
    char kind = set_kind(param);
    if (kind == 0)
        return kBadParameter;
    if (fn == nullptr)
        return 0;
    auto call = reinterpret_cast<int64_t (*)(void *, int64_t, ...)>(fn);
    int64_t p = param;
    va_list ap;
    va_start(ap, param);
    int64_t r = kind == 'D'   ? call(desc, p, va_arg(ap, double))
                : kind == 'I' ? call(desc, p, va_arg(ap, int32_t))
                              : call(desc, p, va_arg(ap, void *));
    va_end(ap);
    return r;
}

AXO_API int64_t DftiGetValueDM(void *desc, int32_t param, ...) {
    void *fn = resolve(&AXO_SLOT_DftiGetValueDM, kQuery);
    if (fn == nullptr)
        return 0;
    va_list ap;
    va_start(ap, param);
    void *out = va_arg(ap, void *);
    va_end(ap);
    return reinterpret_cast<int64_t (*)(void *, int32_t, ...)>(fn)(desc, param, out);
}

// The Fortran-callable spellings of each entry.
#define AXO_SPELLINGS(name, upper, lower, ...)                                                                         \
    AXO_API int64_t upper(__VA_ARGS__) __attribute__((alias(#name)));                                                  \
    AXO_API int64_t upper##_(__VA_ARGS__) __attribute__((alias(#name)));                                               \
    AXO_API int64_t lower(__VA_ARGS__) __attribute__((alias(#name)));                                                  \
    AXO_API int64_t lower##_(__VA_ARGS__) __attribute__((alias(#name)));
AXO_SPELLINGS(DftiCreateDescriptorDM, DFTICREATEDESCRIPTORDM, dfticreatedescriptordm, uint64_t, void *, int32_t,
              int32_t, int64_t, ...)
AXO_SPELLINGS(DftiComputeForwardDM, DFTICOMPUTEFORWARDDM, dfticomputeforwarddm, void *, void *, ...)
AXO_SPELLINGS(DftiComputeBackwardDM, DFTICOMPUTEBACKWARDDM, dfticomputebackwarddm, void *, void *, ...)
AXO_SPELLINGS(DftiSetValueDM, DFTISETVALUEDM, dftisetvaluedm, void *, int32_t, ...)
AXO_SPELLINGS(DftiGetValueDM, DFTIGETVALUEDM, dftigetvaluedm, void *, int32_t, ...)
