// Bounded string append: at most slen characters of src behind the string in dest.
#include "axo_core.h"

namespace {

// Reports the violation and leaves dest as it was; used while dest or dmax has not yet passed its
// checks.
int reject(const char *msg, int code) {
    axo_serv_invoke_safe_str_constraint_handler(msg, nullptr, code);
    return code;
}

// Empties dest before reporting, so it needs a non-null dest with room for at least one character.
int fail(char *dest, const char *msg, int code) {
    *dest = '\0';
    return reject(msg, code);
}

} // namespace

AXO_API int axo_serv_strncat_s(char *dest, size_t dmax, const char *src, size_t slen) {
    if (dest == nullptr)
        return reject("strncat_s: dest is null", AXO_ESNULLP);
    if (src == nullptr)
        return reject("strncat_s: src is null", AXO_ESNULLP);
    if (slen > AXO_RSIZE_MAX_STR)
        return reject("strncat_s: slen exceeds max", AXO_ESLEMAX);
    if (dmax == 0)
        return reject("strncat_s: dmax is 0", AXO_ESZEROL);
    if (dmax > AXO_RSIZE_MAX_STR)
        return reject("strncat_s: dmax exceeds max", AXO_ESLEMAX);

    const uintptr_t dest0 = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t src0 = reinterpret_cast<uintptr_t>(src);
    const bool dest_below = dest0 < src0;
    char *d = dest;
    size_t room = dmax;

    // Find the end of the current string.
    while (*d != '\0') {
        if (dest_below && reinterpret_cast<uintptr_t>(d) == src0)
            return fail(dest, "strncat_s: overlapping objects", AXO_ESOVRLP);
        ++d;
        // The scan ends with room at 1 or more, counting the slot the old terminator occupies.
        if (--room == 0)
            return fail(dest, "strncat_s: dest unterminated", AXO_ESUNTERM);
    }

    const char *s = src;
    size_t count = slen;
    for (;;) {
        // Tested before every write, the terminator's included, so the append stops before d lands
        // on src; dest == src fails on the first pass.
        if (dest_below ? reinterpret_cast<uintptr_t>(d) == src0 : reinterpret_cast<uintptr_t>(s) == dest0)
            return fail(dest, "strncat_s: overlapping objects", AXO_ESOVRLP);
        if (count == 0) {
            *d = '\0';
            return 0;
        }
        *d = *s;
        if (*d == '\0')
            return 0;
        ++d;
        ++s;
        --count;
        // With "ab" in dest, src "cd" and slen 2, dmax 5 leaves room 1 for the terminator, while
        // dmax 4 reaches 0 after 'd' and fails.
        if (--room == 0)
            return fail(dest, "strncat_s: not enough space for src", AXO_ESNOSPC);
    }
}
