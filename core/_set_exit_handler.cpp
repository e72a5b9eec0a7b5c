// The exit path and the user's exit handler.
#include <pthread.h>
#include <stdlib.h>

#include "axo_core.h"
#include "loader_lock.h"

typedef void (*axo_exit_handler_t)(int);

// Written by the AXO_SET_EXIT_HANDLER stub (a plain 8-byte store before it
// resolves its routine); read here.
extern "C" {
__attribute__((visibility("hidden"))) axo_exit_handler_t custom_exit = nullptr;
}

// Neither the handler nor exit runs under the loader lock: a handler that
// leaves by longjmp leaves the lock free and the caller's signal mask in
// force, one that makes first calls or waits for other threads' first
// calls gets them, and atexit handlers run as after any exit.  When the
// handler returns, the caller's hold is given back before the caller goes
// on.  exit itself runs with cancellation disabled, so that a pending
// cancel does not stop the process from ending.
AXO_API void axo_serv_iface_exit(int status) {
    axo_exit_handler_t handler = __atomic_load_n(&custom_exit, __ATOMIC_RELAXED);
    const axo_hold hold = axo_lock_release_all();
    if (handler != nullptr) {
        handler(status);
        axo_lock_restore(hold);
        return;
    }
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    exit(status);
}
