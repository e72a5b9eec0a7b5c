// First-call protocol shared by the stubs (through core/stub_first.S) and
// the hand-written entries.
#include "first_call.h"

extern "C" void *axo_first_call(void **slot, const char *name, axo_resolver_t resolve) {
    axo_sdl_lock();
    __atomic_store_n(slot, resolve(name), __ATOMIC_RELEASE);
    axo_sdl_unlock();
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}
