// Whether the C library is linked statically into the process.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "axo_core.h"

namespace {

// -1 until first asked, then the answer; it cannot change within a process.
// Threads that ask at once each ask the dynamic linker and store the same.
int libc_static = -1;

} // namespace

AXO_API int axo_serv_libc_is_static(void) {
    int known = __atomic_load_n(&libc_static, __ATOMIC_RELAXED);
    if (known >= 0)
        return known;
    Dl_info info;
    memset(&info, 0, sizeof info);
    known = dladdr(reinterpret_cast<void *>(&printf), &info) == 0 ? 1 : 0;
    __atomic_store_n(&libc_static, known, __ATOMIC_RELAXED);
    return known;
}
