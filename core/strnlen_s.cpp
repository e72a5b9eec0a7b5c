// Bounded string length.
#include "axo_core.h"

// Counts characters before the terminator, or returns dmax if none is found; a null s gives 0
// without calling the handler.
AXO_API size_t axo_serv_strnlen_s(const char *s, size_t dmax) {
    if (s == nullptr)
        return 0;
    if (dmax == 0) {
        axo_serv_invoke_safe_str_constraint_handler("strnlen_s: dmax is 0", nullptr, AXO_ESZEROL);
        return 0;
    }
    if (dmax > AXO_RSIZE_MAX_STR) {
        axo_serv_invoke_safe_str_constraint_handler("strnlen_s: dmax exceeds max", nullptr, AXO_ESLEMAX);
        return 0;
    }
    size_t n = 0;
    // The bound is tested first, so s[dmax] is never read.
    while (n < dmax && s[n] != '\0')
        ++n;
    return n;
}
