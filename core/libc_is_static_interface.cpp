// Whether the C library is linked statically into the process.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "axo_core.h"

AXO_API int axo_serv_libc_is_static(void) {
    Dl_info info;
    memset(&info, 0, sizeof info);
    return dladdr(reinterpret_cast<void *>(&printf), &info) == 0 ? 1 : 0;
}
