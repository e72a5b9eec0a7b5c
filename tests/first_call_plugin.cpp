// A plugin whose initialisation makes a first call, as a backend's or an
// application plugin's may: it runs inside dlopen, under the dynamic
// linker's lock.  With AXO_TEST_PLUGIN=fork it forks instead, and its child
// exits at once.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "axo_core.h"

extern "C" {
__attribute__((visibility("default"))) int plugin_first_call_ok = 0;
}

namespace {

__attribute__((constructor)) void first_call_at_load() {
    const char *mode = getenv("AXO_TEST_PLUGIN");
    if (mode != nullptr && strcmp(mode, "fork") == 0) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        int st = 0;
        plugin_first_call_ok = pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
        return;
    }
    axo_sdl_lock();
    void *addr = axo_sdl_load_function("axo_standin_id");
    axo_sdl_unlock();
    plugin_first_call_ok = addr != nullptr;
}

} // namespace
