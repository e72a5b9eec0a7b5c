// Stand-in backend library.  Built once per backend file name; it logs its
// opening and answers a few names of its own so that tests can see which
// library was opened, from where, and which one answered a lookup.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef STANDIN_NAME
#error "STANDIN_NAME must name the backend file"
#endif

extern "C" {
// Every stand-in answers this name with its own file name.
__attribute__((visibility("default"))) const char *axo_standin_id(void) { return STANDIN_NAME; }
#ifdef STANDIN_CORE
__attribute__((visibility("default"))) const char *axo_standin_core_only(void) { return STANDIN_NAME; }
#endif
}

namespace {

// AXO_TEST_LOG: file that receives "<name> <path>" for every opening.
// AXO_TEST_INIT_CALL: "<name>:<entry>" makes the stand-in of that name call
// the entry point (no arguments) from its initialisation.
__attribute__((constructor)) void on_open() {
    const char *log = getenv("AXO_TEST_LOG");
    if (log != nullptr && log[0] != '\0') {
        Dl_info info;
        memset(&info, 0, sizeof info);
        dladdr(reinterpret_cast<void *>(&on_open), &info);
        int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            dprintf(fd, "%s %s\n", STANDIN_NAME, info.dli_fname != nullptr ? info.dli_fname : "?");
            close(fd);
        }
    }
    const char *call = getenv("AXO_TEST_INIT_CALL");
    size_t n = strlen(STANDIN_NAME);
    if (call != nullptr && strncmp(call, STANDIN_NAME, n) == 0 && call[n] == ':') {
        void *fn = dlsym(RTLD_DEFAULT, call + n + 1);
        long r = fn != nullptr ? reinterpret_cast<long (*)()>(fn)() : -1;
        printf("init-call %s -> %lx\n", call + n + 1, r);
        fflush(stdout);
    }
}

} // namespace
