// What the generated C++ entries (adapters, brackets) are written with.
#ifndef AXO_ENTRY_H
#define AXO_ENTRY_H

#include <stdint.h>

#include "first_call.h"
#include "interface_code.h"

typedef __complex__ float axo_cfloat;
typedef __complex__ double axo_cdouble;
struct axo_desc12 {
    int32_t v[3];
};

// A value read through the caller's address, exactly sizeof(T) bytes.
template <class T> static inline T axo_ref(const void *p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// A descriptor read as its three words: the compiler then passes them
// without a copy in memory.
template <> inline axo_desc12 axo_ref<axo_desc12>(const void *p) {
    const char *q = static_cast<const char *>(p);
    return axo_desc12{{axo_ref<int32_t>(q), axo_ref<int32_t>(q + 4), axo_ref<int32_t>(q + 8)}};
}

// An integer of the interface width: 8 bytes, or 4 sign-extended (the
// default layer's, laid out as the straight path).
static inline int64_t axo_ref_iw(const void *p, bool wide) {
    return __builtin_expect(wide, 0) ? axo_ref<int64_t>(p) : axo_ref<int32_t>(p);
}

// Makes the compiler keep v in memory across what follows (reloading it
// after this point) instead of in callee-saved registers.
template <class T> static inline void axo_in_frame(T &v) { asm volatile("" : "+m"(v)); }

// The four resolvers as first calls hand them on (core/stub_first.S): each
// jumps to its exported namesake through the PLT, so that using one costs
// the library no symbol lookup when it is loaded.
extern "C" {
__attribute__((visibility("hidden"))) void *axo_resolve_general(const char *name);
__attribute__((visibility("hidden"))) void *axo_resolve_sycl(const char *name);
__attribute__((visibility("hidden"))) void *axo_resolve_cdft(const char *name);
__attribute__((visibility("hidden"))) void *axo_resolve_cdft_core(const char *name);
}

// Endings of an entry whose slot stayed empty (core/stub_first.S): entered
// as a tail call, they clear rax and xmm0 and return or leave through the
// exit path.
extern "C" {
__attribute__((visibility("hidden"))) void axo_stub_fail_exit(void);
__attribute__((visibility("hidden"))) void axo_stub_fail_exit_last(void);
__attribute__((visibility("hidden"))) void axo_stub_fail_silent(void);
}

#endif
