// Constraint handler of the bounded memory function.
#include "axo_core.h"

static axo_constraint_handler_t mem_handler = nullptr;

AXO_API axo_constraint_handler_t axo_serv_set_mem_constraint_handler_s(axo_constraint_handler_t h) {
    if (h == nullptr)
        h = &axo_serv_ignore_handler_s;
    // The first call returns null, which a caller may pass back later to select the ignore
    // handler.
    return __atomic_exchange_n(&mem_handler, h, __ATOMIC_RELAXED);
}

AXO_API void axo_serv_invoke_safe_mem_constraint_handler(const char *msg, void *ptr, int error) {
    // Read once, so the null test and the call use the same handler even if another thread swaps
    // it.
    axo_constraint_handler_t h = __atomic_load_n(&mem_handler, __ATOMIC_RELAXED);
    if (h == nullptr)
        h = &axo_serv_ignore_handler_s;
    h(msg, ptr, error);
}
