// The loader lock as the rest of the core uses it.
#ifndef AXO_LOADER_LOCK_H
#define AXO_LOADER_LOCK_H

#include <signal.h>

// What a thread gives up while it holds the lock: asynchronous signals are
// blocked and cancellation is disabled; this is what it had before.
struct axo_shield {
    sigset_t mask;
    int cancel;
};

// A hold of the lock set aside: how many takes beyond the first, and the
// holder's shield.  held is false when the thread did not hold the lock.
struct axo_hold {
    bool held;
    int extra;
    axo_shield shield;
};

__attribute__((visibility("hidden"))) axo_shield axo_shield_on();
__attribute__((visibility("hidden"))) void axo_shield_off(const axo_shield &s);

// Lets go of the lock if the calling thread holds it, however many times it
// took it, with the thread's signal mask and cancellation state as they
// were before it took it; axo_lock_restore gives the same hold back.
__attribute__((visibility("hidden"))) axo_hold axo_lock_release_all();
__attribute__((visibility("hidden"))) void axo_lock_restore(const axo_hold &hold);

#endif
