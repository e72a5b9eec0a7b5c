// Probe: a program linked against libaxo_rt.so.2 that runs the steps given
// on its command line and prints what it sees, one line per step.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "axo_core.h"

static int handler_calls = 0;
static const char *atexit_entry = nullptr;

static void returning_handler(int status) {
    ++handler_calls;
    printf("handler %d\n", status);
    fflush(stdout);
}

static const char *lib_of(void *addr) {
    if (addr == nullptr)
        return "null";
    Dl_info info;
    memset(&info, 0, sizeof info);
    if (dladdr(addr, &info) == 0 || info.dli_fname == nullptr)
        return "?";
    const char *slash = strrchr(info.dli_fname, '/');
    return slash != nullptr ? slash + 1 : info.dli_fname;
}

static void *entry(const char *name) {
    void *fn = dlsym(RTLD_DEFAULT, name);
    if (fn == nullptr) {
        printf("no entry %s\n", name);
        exit(3);
    }
    return fn;
}

static void call_entry(const char *name) {
    long r = reinterpret_cast<long (*)(long)>(entry(name))(0);
    printf("call %s -> %lx\n", name, r);
}

// A handler that makes a first call through an entry point, once.
static void calling_handler(int status) {
    static int depth = 0;
    printf("handler %d\n", status);
    if (depth++ == 0 && atexit_entry != nullptr)
        call_entry(atexit_entry);
    fflush(stdout);
}

static void *race_thread(void *arg) { return reinterpret_cast<void *>(reinterpret_cast<long (*)(long)>(arg)(0)); }

static void at_exit_call() {
    if (atexit_entry != nullptr)
        call_entry(atexit_entry);
    fflush(stdout);
}

// A call made on the least stack a program may give it: a thread created
// with PTHREAD_STACK_MIN, or a signal handler on an alternate stack of
// sysconf(_SC_SIGSTKSZ) bytes.  With a handler set, the returning handler
// is installed there first (its setter's own first call runs there too).
// Under a sanitizer the stacks are twice as large: its instrumentation of
// the library's frames and its interceptors take stack of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
static const size_t kStackScale = 2;
#else
static const size_t kStackScale = 1;
#endif

// The handler's first calls open libraries, which allocate: under
// ThreadSanitizer that is reported as a call unsafe in a signal handler.
extern "C" const char *__tsan_default_options() { return "report_signal_unsafe=0"; }

static struct {
    void (*set_handler)(void (*)(int));
    long (*fn)(long);
    long result;
} small;

static void small_call() {
    if (small.set_handler != nullptr)
        small.set_handler(returning_handler);
    small.result = small.fn(0);
}

static void *small_thread(void *) {
    small_call();
    return nullptr;
}

static void small_signal(int) { small_call(); }

static void on_small_stack(const char *kind) {
    if (strcmp(kind, "thread") == 0) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN * kStackScale);
        pthread_t t;
        if (pthread_create(&t, &attr, small_thread, nullptr) != 0) {
            printf("pthread_create failed\n");
            exit(3);
        }
        pthread_join(t, nullptr);
        pthread_attr_destroy(&attr);
        return;
    }
    stack_t ss = {};
    ss.ss_size = static_cast<size_t>(sysconf(_SC_SIGSTKSZ)) * kStackScale;
    ss.ss_sp = malloc(ss.ss_size);
    struct sigaction sa = {}, old;
    sa.sa_handler = small_signal;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (ss.ss_sp == nullptr || sigaltstack(&ss, nullptr) != 0 || sigaction(SIGUSR1, &sa, &old) != 0) {
        printf("sigaltstack failed\n");
        exit(3);
    }
    raise(SIGUSR1);
    sigaction(SIGUSR1, &old, nullptr);
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    free(ss.ss_sp);
}

typedef void *(*resolver_t)(const char *);

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *b = i + 1 < argc ? argv[i + 1] : "";
        const char *c = i + 2 < argc ? argv[i + 2] : "";
        if (strcmp(a, "handler") == 0) {
            // handler SPELLING on|null: installs (or removes) the returning handler.
            reinterpret_cast<void (*)(void (*)(int))>(entry(b))(strcmp(c, "null") == 0 ? nullptr : returning_handler);
            i += 2;
        } else if (strcmp(a, "callinghandler") == 0) {
            // callinghandler ENTRY: the handler calls ENTRY the first time it runs.
            atexit_entry = b;
            reinterpret_cast<void (*)(void (*)(int))>(entry("AXO_SET_EXIT_HANDLER"))(calling_handler);
            ++i;
        } else if (strcmp(a, "lookup") == 0 || strcmp(a, "sycl") == 0 || strcmp(a, "cdft") == 0 ||
                   strcmp(a, "cdftcore") == 0) {
            resolver_t r = strcmp(a, "lookup") == 0 ? axo_sdl_load_function
                           : strcmp(a, "sycl") == 0 ? axo_sdl_load_sycl_function
                           : strcmp(a, "cdft") == 0 ? axo_sdl_load_cdft_function
                                                    : axo_sdl_load_cdft_core_function;
            axo_sdl_lock();
            void *addr = r(b);
            axo_sdl_unlock();
            printf("%s %s -> %s\n", a, b, lib_of(addr));
            ++i;
        } else if (strcmp(a, "settl") == 0) {
            printf("settl %d -> %d\n", atoi(b), AXO_Set_Threading_Layer(atoi(b)));
            ++i;
        } else if (strcmp(a, "setil") == 0) {
            printf("setil %d -> %d\n", atoi(b), AXO_Set_Interface_Layer(atoi(b)));
            ++i;
        } else if (strcmp(a, "gettl") == 0) {
            printf("gettl %d\n", axo_sdl_get_threading_layer());
        } else if (strcmp(a, "getil") == 0) {
            printf("getil %d\n", axo_determine_interface_layer());
        } else if (strcmp(a, "dlopen") == 0) {
            if (dlopen(b, RTLD_NOW | RTLD_GLOBAL) == nullptr)
                printf("dlopen %s failed\n", b);
            ++i;
        } else if (strcmp(a, "chdir") == 0) {
            if (chdir(b) != 0)
                printf("chdir failed\n");
            ++i;
        } else if (strcmp(a, "msg") == 0) {
            // msg DEST ID TEXT-ARG
            axo_serv_print(atoi(b), atoi(c), 1, i + 3 < argc ? argv[i + 3] : "");
            i += 3;
        } else if (strcmp(a, "getmsg") == 0) {
            printf("getmsg [%s]\n", axo_serv_get_msg(atoi(b), atoi(c), i + 3 < argc ? argv[i + 3] : ""));
            i += 3;
        } else if (strcmp(a, "lang") == 0) {
            const char *v = getenv("LANG");
            printf("LANG=%s\n", v != nullptr ? v : "(unset)");
        } else if (strcmp(a, "getenv") == 0) {
            char buf[8192] = "canary";
            int r = axo_serv_getenv(b, buf, atoi(c));
            printf("getenv %s %d -> %d [%s]\n", b, atoi(c), r, buf);
            i += 2;
        } else if (strcmp(a, "envmode") == 0) {
            axo_serv_set_envmode_variable(atoi(b));
            ++i;
        } else if (strcmp(a, "call") == 0) {
            call_entry(b);
            ++i;
        } else if (strcmp(a, "atexit") == 0) {
            atexit_entry = b;
            atexit(at_exit_call);
            ++i;
        } else if (strcmp(a, "exit") == 0) {
            exit(atoi(b));
        } else if (strcmp(a, "race") == 0) {
            // race N ENTRY: N threads make the first call at once.
            int n = atoi(b);
            void *fn = entry(c);
            pthread_t t[64];
            for (int k = 0; k < n && k < 64; ++k)
                pthread_create(&t[k], nullptr, race_thread, fn);
            int same = 1;
            void *first = nullptr;
            for (int k = 0; k < n && k < 64; ++k) {
                void *r;
                pthread_join(t[k], &r);
                if (k == 0)
                    first = r;
                same &= r == first;
            }
            printf("race %d %s -> %lx same=%d\n", n, c, reinterpret_cast<long>(first), same);
            i += 2;
        } else if (strcmp(a, "onstack") == 0) {
            // onstack thread|signal handler|nohandler ENTRY
            const char *fn = i + 3 < argc ? argv[i + 3] : "";
            small.set_handler = strcmp(c, "handler") == 0
                                    ? reinterpret_cast<void (*)(void (*)(int))>(entry("AXO_Set_Exit_Handler"))
                                    : nullptr;
            small.fn = reinterpret_cast<long (*)(long)>(entry(fn));
            on_small_stack(b);
            printf("onstack %s %s -> %lx\n", b, fn, small.result);
            i += 3;
        } else if (strcmp(a, "handlers") == 0) {
            printf("handlers %d\n", handler_calls);
        } else {
            printf("unknown step %s\n", a);
            return 4;
        }
    }
    printf("done\n");
    return 0;
}
