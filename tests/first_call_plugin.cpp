// A plugin whose initialisation makes a first call, as a backend's or an
// application plugin's may: it runs inside dlopen, under the dynamic
// linker's lock.
#include "axo_core.h"

extern "C" {
__attribute__((visibility("default"))) int plugin_first_call_ok = 0;
}

namespace {

__attribute__((constructor)) void first_call_at_load() {
    axo_sdl_lock();
    void *addr = axo_sdl_load_function("axo_standin_id");
    axo_sdl_unlock();
    plugin_first_call_ok = addr != nullptr;
}

} // namespace
