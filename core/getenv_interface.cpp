// Environment reading, with the switch that restricts it to four names.
#include <stdlib.h>
#include <string.h>

#include "axo_core.h"

namespace {

// Copies an environment value into a caller's buffer and reports its length. A mode above zero
// hides every name outside the short list, and a hidden name looks just like an unset one: empty
// buffer, result 0. The mode is shared by all threads through relaxed atomics.
constexpr size_t kMaxValue = 4096;
int axo_disable_env_variables = 0;

bool always_readable(const char *name) {
    static const char *const names[] = {"QEX_LD_LIBRARY_PATH", "LD_LIBRARY_PATH", "AXOROOT", "LANG"};
    for (const char *n : names)
        if (strcmp(name, n) == 0)
            return true;
    return false;
}

void empty(char *buf, int len) {
    if (len > 0)
        buf[0] = '\0';
}

} // namespace

AXO_API void axo_serv_set_envmode_variable(int mode) {
    __atomic_store_n(&axo_disable_env_variables, mode, __ATOMIC_RELAXED);
}

AXO_API int axo_serv_get_envmode_variable(void) {
    return __atomic_load_n(&axo_disable_env_variables, __ATOMIC_RELAXED);
}

AXO_API int axo_serv_getenv(const char *name, char *buf, int len) {
    if (axo_serv_get_envmode_variable() > 0 && !always_readable(name)) {
        empty(buf, len);
        return 0;
    }
    const char *value = getenv(name);
    if (value == nullptr) {
        empty(buf, len);
        return 0;
    }
    int n = static_cast<int>(axo_serv_strnlen_s(value, kMaxValue));
    // Buffers beyond the bounded copy's limit are used as if they held 4096.
    int room = len > static_cast<int>(kMaxValue) ? static_cast<int>(kMaxValue) : len;
    // Strictly less, to leave space for the NUL: a 7-character value fits len 8 and returns 7, an
    // 8-character one empties the buffer and returns -8.
    if (n < room) {
        axo_serv_strncpy_s(buf, room, value, room);
        return n;
    }
    empty(buf, len);
    return -n;
}
