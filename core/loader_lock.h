// The loader lock as the rest of the core uses it.
#ifndef AXO_LOADER_LOCK_H
#define AXO_LOADER_LOCK_H

// Lets go of the lock if the calling thread holds it, however many times
// it took it; returns what axo_lock_restore needs to give the same hold
// back (-1: not held by this thread, nothing to give back).
extern "C" __attribute__((visibility("hidden"))) int axo_lock_release_all(void);
extern "C" __attribute__((visibility("hidden"))) void axo_lock_restore(int hold);

#endif
