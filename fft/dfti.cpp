// DFTI variadic forwarders: descriptor creation, compute (host and offload),
// set and query.  Each resolves its routine through its slot, checks its
// fixed arguments in its own order, takes exactly the variable arguments
// the call needs and calls the routine through a variadic type whose fixed
// part is the entry's.  The host forms return the routine's 32-bit status
// sign-extended, the offload forms its 64-bit result.
#include <stdarg.h>
#include <stdint.h>

#include "entry.h"

#include "hand.h"

namespace {

// Statuses the entries give themselves.
constexpr int64_t kBadParameter = 2;
constexpr int64_t kInconsistent = 3;
constexpr int64_t kBadDescriptor = 5;
constexpr int64_t kInternal = 7;

// Fields of the backend's descriptor.
constexpr int kDataCount = 48;   // int32: data pointers of a compute call
constexpr int kSignature = 56;   // uint32: "DFT\0"
constexpr int kOperations = 152; // address of the operation table
constexpr int kOperation = 72;   // byte of the entry called for parameters 4 and 5
constexpr int kParam17 = 244;    // int32 answered for parameter 17
constexpr int kFlags = 772;      // bit 4 chooses the answer to parameter 28
constexpr uint32_t kDftSignature = 0x544644;

// Parameter numbers the entries treat apart, and the answers they give.
constexpr uint32_t kLastParam = 28;     // 0 to 28 are known
constexpr uint32_t kParamAnyDesc = 23;  // queried without the signature check
constexpr uint32_t kParamPrepared1 = 4; // queried after the descriptor's own operation
constexpr uint32_t kParamPrepared2 = 5;
constexpr uint32_t kParamFromField = 17; // answered from the descriptor's bytes
constexpr uint32_t kParamFromFlag = 28;  // answered from its flag word
constexpr uint32_t kFlagBit = 16;
constexpr int32_t kFlagSet = 51, kFlagClear = 52;
constexpr int kMaxDimension = 7;

template <class T> T field(const void *d, int at) { return axo_ref<T>(static_cast<const char *>(d) + at); }

bool has_signature(const void *d) { return d != nullptr && field<uint32_t>(d, kSignature) == kDftSignature; }

// The checks of every creation, in order: the routine resolved, a handle,
// and (where the form takes one) a dimension of 1 to 7; 0 when all pass.
int64_t create_checks(void **slot, const char *name, void *handle, const int64_t *dimension, void **fn) {
    *fn = axo_entry_target(slot, name, axo_resolve_general);
    if (*fn == nullptr)
        return kInternal;
    if (handle == nullptr)
        return kInconsistent;
    if (dimension != nullptr) {
        int32_t d = static_cast<int32_t>(*dimension);
        if (d < 1 || d > kMaxDimension)
            return kBadParameter;
    }
    return 0;
}

int64_t create(void **slot, const char *name, void *handle, int32_t precision, int32_t domain, int64_t dimension,
               va_list ap) {
    void *fn;
    if (int64_t status = create_checks(slot, name, handle, &dimension, &fn))
        return status;
    uint64_t value = va_arg(ap, uint64_t);
    return reinterpret_cast<int32_t (*)(void *, int32_t, int32_t, int64_t, ...)>(fn)(handle, precision, domain,
                                                                                     dimension, value);
}

int64_t create_1d(void **slot, const char *name, void *handle, int32_t domain, va_list ap) {
    void *fn;
    if (int64_t status = create_checks(slot, name, handle, nullptr, &fn))
        return status;
    uint64_t value = va_arg(ap, uint64_t);
    return reinterpret_cast<int32_t (*)(void *, int32_t, ...)>(fn)(handle, domain, value);
}

int64_t create_md(void **slot, const char *name, void *handle, int32_t domain, int64_t dimension, va_list ap) {
    void *fn;
    if (int64_t status = create_checks(slot, name, handle, &dimension, &fn))
        return status;
    uint64_t value = va_arg(ap, uint64_t);
    return reinterpret_cast<int32_t (*)(void *, int32_t, int64_t, ...)>(fn)(handle, domain, dimension, value);
}

// The compute forwarders' variable arguments are all integer-class and,
// after the two fixed ones, at most four (three data pointers and the
// offload argument): a caller passes them in the argument registers,
// exactly where the parameters m2 to m5 below are.  So the forwarders take
// them as parameters, without the variable-argument area's set-up, and hand
// on only those the descriptor's count asks for.

// At most three further data pointers, by the descriptor's count.
inline int64_t compute(void *fn, void *desc, void *first, void *m2, void *m3, void *m4) {
    auto call = reinterpret_cast<int32_t (*)(void *, void *, ...)>(fn);
    int32_t n = field<int32_t>(desc, kDataCount);
    if (n <= 1)
        return call(desc, first);
    if (n == 2)
        return call(desc, first, m2);
    if (n == 3)
        return call(desc, first, m2, m3);
    return call(desc, first, m2, m3, m4);
}

// The further data pointers, each tested as it is taken, then the offload
// argument; only counts 1, 2 and 4 make a call.
inline int64_t compute_offload(void *fn, void *desc, void *first, uint64_t m2, uint64_t m3, uint64_t m4, uint64_t m5) {
    auto call = reinterpret_cast<int64_t (*)(void *, void *, ...)>(fn);
    const uint64_t m[4] = {m2, m3, m4, m5};
    int32_t n = field<int32_t>(desc, kDataCount);
    int k = 0;
    for (; k < 3 && k + 1 < n; ++k)
        if (m[k] == 0)
            return kInconsistent;
    switch (n) {
    case 1:
        return call(desc, first, m[0]);
    case 2:
        return call(desc, first, m[0], m[1]);
    case 4:
        return call(desc, first, m[0], m[1], m[2], m[3]);
    default:
        return kBadDescriptor;
    }
}

// How DftiSetValue reads the value of parameters 0 to 28: a 32-bit
// integer, an 8-byte value, a double, or rejected.
constexpr char kSetKind[] = "IPRIDDRPIIIIPPPPRIIIPIIRRRPPI";
static_assert(sizeof kSetKind == kLastParam + 2, "parameters 0 to 28");

int64_t set_value(void *fn, void *desc, int32_t param, va_list ap) {
    uint32_t p = static_cast<uint32_t>(param);
    if (p > kLastParam)
        return kInconsistent;
    auto call = reinterpret_cast<int32_t (*)(void *, int32_t, ...)>(fn);
    switch (kSetKind[p]) {
    case 'I':
        return call(desc, param, va_arg(ap, int32_t));
    case 'P':
        return call(desc, param, va_arg(ap, uint64_t));
    case 'D':
        return call(desc, param, va_arg(ap, double));
    default:
        return kInconsistent;
    }
}

int64_t get_value(void *fn, void *desc, int32_t param, va_list ap) {
    auto call = reinterpret_cast<int32_t (*)(void *, int32_t, ...)>(fn);
    uint32_t p = static_cast<uint32_t>(param);
    if (p == kParamAnyDesc)
        return call(desc, param, va_arg(ap, void *));
    if (!has_signature(desc))
        return kBadDescriptor;
    if (p > kLastParam)
        return kInconsistent;
    switch (p) {
    case 6:
    case 16:
    case 24:
    case 25:
        return kInconsistent;
    case kParamFromField:
    case kParamFromFlag: {
        void *out = va_arg(ap, void *);
        int32_t v = p == kParamFromField                         ? field<int32_t>(desc, kParam17)
                    : (field<uint32_t>(desc, kFlags) & kFlagBit) ? kFlagSet
                                                                 : kFlagClear;
        __builtin_memcpy(out, &v, sizeof v);
        return 0;
    }
    case kParamPrepared1:
    case kParamPrepared2: {
        // The descriptor's own operation first; its result and what it
        // leaves in the temporary are not used.
        uint64_t scratch = 0;
        void *ops = field<void *>(desc, kOperations);
        auto op = reinterpret_cast<int32_t (*)(void *, void *, int32_t)>(field<void *>(ops, kOperation));
        op(desc, &scratch, param);
        break;
    }
    default:
        break;
    }
    return call(desc, param, va_arg(ap, void *));
}

} // namespace

AXO_API int64_t DftiCreateDescriptor(void *handle, int32_t precision, int32_t domain, int64_t dimension, ...) {
    va_list ap;
    va_start(ap, dimension);
    int64_t r = create(&AXO_SLOT_DftiCreateDescriptor, AXO_LOOKUP_DftiCreateDescriptor, handle, precision, domain,
                       dimension, ap);
    va_end(ap);
    return r;
}

#define AXO_CREATE_1D(name)                                                                                            \
    AXO_API int64_t name(void *handle, int32_t domain, ...) {                                                          \
        va_list ap;                                                                                                    \
        va_start(ap, domain);                                                                                          \
        int64_t r = create_1d(&AXO_SLOT_##name, AXO_LOOKUP_##name, handle, domain, ap);                                \
        va_end(ap);                                                                                                    \
        return r;                                                                                                      \
    }
AXO_CREATE_1D(DftiCreateDescriptor_s_1d)
AXO_CREATE_1D(DftiCreateDescriptor_d_1d)

#define AXO_CREATE_MD(name)                                                                                            \
    AXO_API int64_t name(void *handle, int32_t domain, int64_t dimension, ...) {                                       \
        va_list ap;                                                                                                    \
        va_start(ap, dimension);                                                                                       \
        int64_t r = create_md(&AXO_SLOT_##name, AXO_LOOKUP_##name, handle, domain, dimension, ap);                     \
        va_end(ap);                                                                                                    \
        return r;                                                                                                      \
    }
AXO_CREATE_MD(DftiCreateDescriptor_s_md)
AXO_CREATE_MD(DftiCreateDescriptor_d_md)

// A null descriptor is refused before the routine is resolved; the first
// call is out of the resolved path's way.
#define AXO_COMPUTE(name)                                                                                              \
    static __attribute__((noinline, cold))                                                                             \
    int64_t first_##name(void *desc, void *first, void *m2, void *m3, void *m4) {                                      \
        void *fn = axo_first_call(&AXO_SLOT_##name, AXO_LOOKUP_##name, axo_resolve_general);                           \
        return fn != nullptr ? compute(fn, desc, first, m2, m3, m4) : kInternal;                                       \
    }                                                                                                                  \
    AXO_API int64_t name(void *desc, void *first, void *m2, void *m3, void *m4) {                                      \
        if (desc == nullptr)                                                                                           \
            return kBadDescriptor;                                                                                     \
        void *fn = axo_slot_read(&axo_slot_##name);                                                                    \
        if (__builtin_expect(fn == nullptr, 0))                                                                        \
            return first_##name(desc, first, m2, m3, m4);                                                              \
        return compute(fn, desc, first, m2, m3, m4);                                                                   \
    }
AXO_COMPUTE(DftiComputeForward)
AXO_COMPUTE(DftiComputeBackward)

// An offload slot that stays empty ends in the exit path.
#define AXO_COMPUTE_OFFLOAD(name)                                                                                      \
    static __attribute__((noinline, cold))                                                                             \
    int64_t first_##name(void *desc, void *first, uint64_t m2, uint64_t m3, uint64_t m4, uint64_t m5) {                \
        void *fn = axo_first_call(&AXO_SLOT_##name, AXO_LOOKUP_##name, axo_resolve_sycl);                              \
        if (fn == nullptr)                                                                                             \
            return reinterpret_cast<int64_t (*)()>(axo_stub_fail_exit)();                                              \
        return compute_offload(fn, desc, first, m2, m3, m4, m5);                                                       \
    }                                                                                                                  \
    AXO_API int64_t name(void *desc, void *first, uint64_t m2, uint64_t m3, uint64_t m4, uint64_t m5) {                \
        if (desc == nullptr)                                                                                           \
            return kBadDescriptor;                                                                                     \
        void *fn = axo_slot_read(&axo_slot_##name);                                                                    \
        if (__builtin_expect(fn == nullptr, 0))                                                                        \
            return first_##name(desc, first, m2, m3, m4, m5);                                                          \
        return compute_offload(fn, desc, first, m2, m3, m4, m5);                                                       \
    }
AXO_COMPUTE_OFFLOAD(axo_DftiComputeForward_omp_offload)
AXO_COMPUTE_OFFLOAD(axo_DftiComputeBackward_omp_offload)

// Checks the descriptor before it resolves.
AXO_API int64_t DftiSetValue(void *desc, int32_t param, ...) {
    if (!has_signature(desc))
        return kBadDescriptor;
    void *fn = axo_entry_target(&AXO_SLOT_DftiSetValue, AXO_LOOKUP_DftiSetValue, axo_resolve_general);
    if (fn == nullptr)
        return kInternal;
    va_list ap;
    va_start(ap, param);
    int64_t r = set_value(fn, desc, param, ap);
    va_end(ap);
    return r;
}

// Resolves before it checks.
AXO_API int64_t DftiGetValue(void *desc, int32_t param, ...) {
    void *fn = axo_entry_target(&AXO_SLOT_DftiGetValue, AXO_LOOKUP_DftiGetValue, axo_resolve_general);
    if (fn == nullptr)
        return kInternal;
    va_list ap;
    va_start(ap, param);
    int64_t r = get_value(fn, desc, param, ap);
    va_end(ap);
    return r;
}
