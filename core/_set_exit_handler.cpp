// The exit path and the user's exit handler.
#include <stdlib.h>

#include "axo_core.h"

typedef void (*axo_exit_handler_t)(int);

// Written by the AXO_SET_EXIT_HANDLER stub (a plain 8-byte store before it
// resolves its routine); read here.
extern "C" {
__attribute__((visibility("hidden"))) axo_exit_handler_t custom_exit = nullptr;
}

AXO_API void axo_serv_iface_exit(int status) {
    axo_exit_handler_t handler = __atomic_load_n(&custom_exit, __ATOMIC_RELAXED);
    if (handler != nullptr) {
        handler(status);
        return;
    }
    exit(status);
}
