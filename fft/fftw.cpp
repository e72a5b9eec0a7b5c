// FFTW3 objects of the library's own: the control object and the texts the
// interface exports, the plan record's constructor and destructor, and the
// typed allocation functions.  Calls to other exported functions and reads
// of fftw3_axo go by their exported names (through the PLT and the GOT), so
// an application's own definition of one is the one used.
#include <stdint.h>

#include "axo_core.h"

AXO_API void *fftw_malloc(uint64_t n);
AXO_API void fftw_free(void *p);
AXO_API int64_t DftiFreeDescriptor(void *handle);
AXO_API void *AXO_malloc(uint64_t size, int32_t alignment);

namespace {
void *new_plan();
}

// The control object; its layout is shared with the backend.
struct fftw3_axo_t {
    int32_t w0;
    int32_t w4;
    uint64_t w8;
    int32_t w16;
    uint32_t pad20;
    void *(*new_plan)(); // plan-record constructor offered to the backend
    int32_t alignment;   // of every block from the allocation functions
    uint32_t pad36;
};
static_assert(sizeof(fftw3_axo_t) == 40, "the control object's layout");

extern "C" {
__attribute__((visibility("default"))) fftw3_axo_t fftw3_axo = {0, 1, 0, 1, 0, new_plan, 64, 0};
}

AXO_API const char fftw_version[37] = "FFTW 3.3.4 wrappers to  Vexil Tarvix";
AXO_API const char fftwf_version[37] = "FFTW 3.3.4 wrappers to  Vexil Tarvix";
AXO_API const char fftw_cc[1] = "";
AXO_API const char fftwf_cc[1] = "";
AXO_API const char fftw_codelet_optim[1] = "";
AXO_API const char fftwf_codelet_optim[1] = "";

namespace {

// Plan record: twelve words.  Word 0 a descriptor handle, words 5 to 7
// blocks to release, word 9 the destructor; word 11 is left as allocated.
constexpr int kRecordWords = 12;
constexpr int kDestructor = 9;

void delete_plan(void *record) {
    if (record == nullptr)
        return;
    auto *w = static_cast<void **>(record);
    for (int k = 7; k >= 5; --k)
        if (w[k] != nullptr)
            fftw_free(w[k]);
    if (w[0] != nullptr)
        DftiFreeDescriptor(&w[0]);
    fftw_free(record);
}

void *new_plan() {
    auto *w = static_cast<void **>(fftw_malloc(kRecordWords * sizeof(void *)));
    if (w == nullptr)
        return nullptr;
    for (int k = 0; k < kRecordWords - 1; ++k)
        w[k] = nullptr;
    w[kDestructor] = reinterpret_cast<void *>(&delete_plan);
    return w;
}

// A byte count that does not fit in 64 bits allocates nothing; the
// alignment is read at every call.
template <uint64_t Size> void *alloc(uint64_t n) {
    if (n > UINT64_MAX / Size)
        return nullptr;
    return AXO_malloc(n * Size, fftw3_axo.alignment);
}

} // namespace

AXO_API void *fftw_alloc_complex(uint64_t n) { return alloc<16>(n); }
AXO_API void *fftw_alloc_real(uint64_t n) { return alloc<8>(n); }
AXO_API void *fftwf_alloc_complex(uint64_t n) { return alloc<8>(n); }
AXO_API void *fftwf_alloc_real(uint64_t n) { return alloc<4>(n); }
