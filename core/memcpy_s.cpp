// Bounded memory copy.
#include "axo_core.h"

namespace {

int fail(const char *msg, int code) {
    axo_serv_invoke_safe_mem_constraint_handler(msg, nullptr, code);
    return code;
}

// Call this only once dest and dmax have passed their checks, since it writes dmax bytes, not just
// smax.
int fail_zeroed(void *dest, size_t dmax, const char *msg, int code) {
    axo_serv_mem_prim_set(dest, static_cast<uint32_t>(dmax), 0);
    return fail(msg, code);
}

} // namespace

AXO_API int axo_serv_memcpy_s(void *dest, size_t dmax, const void *src, size_t smax) {
    if (dest == nullptr)
        return fail("memcpy_s: dest is NULL", AXO_ESNULLP);
    if (dmax == 0)
        return fail("memcpy_s: dmax is 0", AXO_ESZEROL);
    if (dmax > AXO_RSIZE_MAX_MEM)
        return fail("memcpy_s: dmax exceeds max", AXO_ESLEMAX);
    // Unlike plain memcpy, a zero-length copy is an error here and clears dest.
    if (smax == 0)
        return fail_zeroed(dest, dmax, "memcpy_s: smax is 0", AXO_ESZEROL);
    if (smax > dmax)
        return fail_zeroed(dest, dmax, "memcpy_s: smax exceeds dmax", AXO_ESLEMAX);
    if (src == nullptr)
        return fail_zeroed(dest, dmax, "memcpy_s: src is NULL", AXO_ESNULLP);

    const uintptr_t d = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    // A source above dest is tested against dmax, not smax: with dest 100, dmax 50, src 120 and
    // smax 10 the call is refused, although the copied ranges are disjoint. Equal pointers pass
    // both tests.
    if ((d > s && d < s + smax) || (s > d && s < d + dmax))
        return fail_zeroed(dest, dmax, "memcpy_s: overlap undefined", AXO_ESOVRLP);

    axo_serv_mem_prim_move(dest, src, static_cast<uint32_t>(smax));
    return 0;
}
