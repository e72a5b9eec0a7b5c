// Bounded string copy: at most slen characters, always terminated.
#include "axo_core.h"

namespace {

// Callers must have checked dest and dmax first, since this writes dest[0]; the earlier checks
// call the handler directly and leave dest untouched.
int fail(char *dest, const char *msg, int code) {
    *dest = '\0';
    axo_serv_invoke_safe_str_constraint_handler(msg, nullptr, code);
    return code;
}

} // namespace

AXO_API int axo_serv_strncpy_s(char *dest, size_t dmax, const char *src, size_t slen) {
    if (dest == nullptr) {
        axo_serv_invoke_safe_str_constraint_handler("strncpy_s: dest is null", nullptr, AXO_ESNULLP);
        return AXO_ESNULLP;
    }
    if (dmax == 0) {
        axo_serv_invoke_safe_str_constraint_handler("strncpy_s: dmax is 0", nullptr, AXO_ESZEROL);
        return AXO_ESZEROL;
    }
    if (dmax > AXO_RSIZE_MAX_STR) {
        axo_serv_invoke_safe_str_constraint_handler("strncpy_s: dmax exceeds max", nullptr, AXO_ESLEMAX);
        return AXO_ESLEMAX;
    }
    if (src == nullptr)
        return fail(dest, "strncpy_s: src is null", AXO_ESNULLP);
    // A zero slen is an error here and empties dest, whereas axo_serv_strncat_s accepts it.
    if (slen == 0)
        return fail(dest, "strncpy_s: slen is zero", AXO_ESZEROL);
    if (slen > AXO_RSIZE_MAX_STR)
        return fail(dest, "strncpy_s: slen exceeds max", AXO_ESLEMAX);

    // Addresses are compared as integers: the two strings may lie in different objects.
    const uintptr_t dest0 = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t src0 = reinterpret_cast<uintptr_t>(src);
    const bool dest_below = dest0 < src0;
    char *d = dest;
    const char *s = src;
    size_t room = dmax;
    size_t count = slen;

    // The first write can never reach src when dest lies below it.
    if (!dest_below && src0 == dest0)
        return fail(dest, "strncpy_s: overlapping objects", AXO_ESOVRLP);
    for (;;) {
        *d = *s;
        if (*d == '\0')
            return 0;
        ++d;
        ++s;
        --count;
        // Comes before the count test because the terminator needs a slot too: "abc" with slen 3
        // fails at dmax 3 and fits at dmax 4.
        if (--room == 0)
            return fail(dest, "strncpy_s: not enough space for src", AXO_ESNOSPC);
        // Also ahead of the count test, so the terminator cannot land on src: with dest two
        // characters below src, "xyz" fails after 'y' even when slen is 2. In the other direction,
        // s has reached text the copy already overwrote.
        if (dest_below ? reinterpret_cast<uintptr_t>(d) == src0 : reinterpret_cast<uintptr_t>(s) == dest0)
            return fail(dest, "strncpy_s: overlapping objects", AXO_ESOVRLP);
        if (count == 0) {
            *d = '\0';
            return 0;
        }
    }
}
