// The exit path and the user's exit handler.
#include <stdlib.h>

#include "axo_core.h"
#include "loader_lock.h"

typedef void (*axo_exit_handler_t)(int);

// Written by the AXO_SET_EXIT_HANDLER stub (a plain 8-byte store before it
// resolves its routine); read here.
extern "C" {
__attribute__((visibility("hidden"))) axo_exit_handler_t custom_exit = nullptr;
}

// The handler runs without the loader lock, so one that leaves by longjmp
// leaves the lock free and one that makes first calls or waits for other
// threads' first calls gets them; when it returns, the caller's hold is
// given back before the caller goes on.
AXO_API void axo_serv_iface_exit(int status) {
    axo_exit_handler_t handler = __atomic_load_n(&custom_exit, __ATOMIC_RELAXED);
    if (handler != nullptr) {
        const int hold = axo_lock_release_all();
        handler(status);
        axo_lock_restore(hold);
        return;
    }
    exit(status);
}
