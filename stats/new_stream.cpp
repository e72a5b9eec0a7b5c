// vslNewStream and vslNewStream_64: a stream of one seed, made by the
// extended creation routine with a count of 1 and the address of a copy of
// the seed.  Both share the slot and the looked-up name of vslNewStreamEx.
#include "entry.h"

#include "hand.h"

extern "C" {

static inline int64_t new_stream(void *fn, void *stream, uint64_t brng, uint64_t seed) {
    uint64_t copy = seed;
    using ex_t = int64_t (*)(void *, uint32_t, uint32_t, const uint64_t *);
    return reinterpret_cast<ex_t>(fn)(stream, static_cast<uint32_t>(brng), 1, &copy);
}

// The first call, out of the resolved path's way.
static __attribute__((noinline, cold)) int64_t new_stream_first(void *stream, uint64_t brng, uint64_t seed) {
    void *fn = axo_first_call(&AXO_SLOT_vslNewStream, AXO_LOOKUP_vslNewStream, axo_resolve_general);
    if (fn == nullptr) {
        axo_stub_fail_exit();
        return 0;
    }
    return new_stream(fn, stream, brng, seed);
}

static inline int64_t entry(void *stream, uint64_t brng, uint64_t seed) {
    void *fn = axo_slot_read(&AXO_SLOT_vslNewStream);
    if (__builtin_expect(fn == nullptr, 0))
        return new_stream_first(stream, brng, seed);
    return new_stream(fn, stream, brng, seed);
}

__attribute__((visibility("default"))) int64_t vslNewStream(void *stream, uint64_t brng, uint64_t seed) {
    return entry(stream, brng, seed);
}

__attribute__((visibility("default"))) int64_t vslNewStream_64(void *stream, uint64_t brng, uint64_t seed) {
    return entry(stream, brng, seed);
}
}
