// First-call protocol of every entry point, generated or hand-written.
#ifndef AXO_FIRST_CALL_H
#define AXO_FIRST_CALL_H

#include "axo_core.h"

typedef void *(*axo_resolver_t)(const char *name);

// Takes the loader lock, resolves name, stores the answer into the slot
// (null included), releases the lock and returns the slot read again.
extern "C" __attribute__((visibility("hidden"))) void *axo_first_call(void **slot, const char *name,
                                                                      axo_resolver_t resolve);

// A slot's content, read without the lock.
__attribute__((always_inline)) static inline void *axo_slot_read(void **slot) {
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

// The routine behind a slot: one load without the lock once resolved.
__attribute__((always_inline)) static inline void *axo_entry_target(void **slot, const char *name,
                                                                    axo_resolver_t resolve) {
    void *p = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    return p != nullptr ? p : axo_first_call(slot, name, resolve);
}

#endif
