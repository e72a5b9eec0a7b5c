// The process's interface layer code, as entry points read it.
#ifndef AXO_INTERFACE_CODE_H
#define AXO_INTERFACE_CODE_H

// The loader's code: -1 until fixed, then 0 to 3 for good.  Any slot
// filled by a resolver implies it is fixed (every resolver fixes it before
// it answers), so an entry that has read an address from its slot reads
// the code here, without a call.
extern "C" __attribute__((visibility("hidden"))) int axo_interface;

static inline int axo_interface_code() { return __atomic_load_n(&axo_interface, __ATOMIC_RELAXED); }

#endif
