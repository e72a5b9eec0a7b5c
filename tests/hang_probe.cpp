// Hang probe: runs one scenario in which a first call could wait for ever
// and prints what it saw.  Every scenario ends by itself within about a
// second; the test that runs it kills it when it does not.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "axo_core.h"

// The signal scenarios' handlers make first calls on purpose, which may
// open libraries: under ThreadSanitizer that is reported as a call unsafe
// in a signal handler, although it never runs inside the dynamic linker.
extern "C" const char *__tsan_default_options() { return "report_signal_unsafe=0"; }

namespace {

const char *const kName = "axo_standin_id"; // every stand-in answers it
const long kSent = 0x5eb71a7e0badf00d;      // what a recording routine returns

// What a binding stub does on its first call: lock, resolve, unlock.
void *first_call(const char *name) {
    axo_sdl_lock();
    void *addr = axo_sdl_load_function(name);
    axo_sdl_unlock();
    return addr;
}

void *entry(const char *name) {
    void *fn = dlsym(RTLD_DEFAULT, name);
    if (fn == nullptr) {
        printf("no entry %s\n", name);
        exit(3);
    }
    return fn;
}

// The directory of this program, where the test lays out the library.
const char *dirname_of_exe() {
    static char dir[4096];
    ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    dir[n > 0 ? n : 0] = '\0';
    char *slash = strrchr(dir, '/');
    if (slash != nullptr)
        *slash = '\0';
    return dir;
}

long call_stub(void *fn) { return reinterpret_cast<long (*)(long)>(fn)(0); }

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Another thread making first calls of kName until told to stop.
struct Looker {
    pthread_t thread;
    int stop = 0;
    long calls = 0;
    int failed = 0;

    static void *loop(void *arg) {
        Looker *l = static_cast<Looker *>(arg);
        long n = 0;
        while (!__atomic_load_n(&l->stop, __ATOMIC_RELAXED)) {
            if (first_call(kName) == nullptr)
                __atomic_store_n(&l->failed, 1, __ATOMIC_RELAXED);
            ++n;
        }
        l->calls = n;
        return nullptr;
    }
    void start() { pthread_create(&thread, nullptr, loop, this); }
    long finish() {
        __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
        pthread_join(thread, nullptr);
        return failed ? -1 : calls;
    }
};

// --- signal: a handler makes first calls while its thread takes and
// releases the lock as fast as it can.

int handler_calls = 0;
int handler_failed = 0;

void first_call_handler(int) {
    int saved = errno;
    if (first_call(kName) == nullptr)
        __atomic_store_n(&handler_failed, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&handler_calls, 1, __ATOMIC_RELEASE);
    errno = saved;
}

// Sends the next signal only after the last one was handled and a short,
// varying pause, so that signals land all over the locking thread's code
// rather than on its return from the previous handler.
struct Killer {
    pthread_t target;
    int stop = 0;
    static void *loop(void *arg) {
        Killer *k = static_cast<Killer *>(arg);
        unsigned pause = 1;
        while (!__atomic_load_n(&k->stop, __ATOMIC_RELAXED)) {
            int seen = __atomic_load_n(&handler_calls, __ATOMIC_ACQUIRE);
            pthread_kill(k->target, SIGUSR1);
            while (__atomic_load_n(&handler_calls, __ATOMIC_ACQUIRE) == seen &&
                   !__atomic_load_n(&k->stop, __ATOMIC_RELAXED)) {
            }
            pause = pause * 1103515245u + 12345u;
            for (unsigned spin = (pause >> 16) % 2000; spin > 0; --spin)
                __asm__ volatile("");
        }
        return nullptr;
    }
};

// The first-call handler on SIGUSR1 and a killer aimed at this thread;
// stop() ends the signals and blocks any still pending.
struct Signals {
    Killer killer;
    pthread_t kt;
    Signals() {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = first_call_handler;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &sa, nullptr);
        killer.target = pthread_self();
        pthread_create(&kt, nullptr, Killer::loop, &killer);
    }
    void stop() {
        __atomic_store_n(&killer.stop, 1, __ATOMIC_RELAXED);
        pthread_join(kt, nullptr);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &block, nullptr);
    }
};

int scenario_signal(double seconds) {
    Looker looker;
    looker.start();
    Signals signals;
    long rounds = 0;
    for (double end = now() + seconds; now() < end;) {
        for (int k = 0; k < 256; ++k) {
            axo_sdl_lock();
            axo_sdl_unlock();
        }
        ++rounds;
    }
    signals.stop();
    long looked = looker.finish();
    printf("signal rounds=%d handler=%d failed=%d looker=%d\n", rounds > 0, handler_calls > 0, handler_failed,
           looked > 0);
    return 0;
}

// --- dlopen: a plugin's initialisation makes a first call (inside the
// dynamic linker) while another thread resolves names.

int scenario_dlopen(double seconds, const char *plugin) {
    Looker looker;
    looker.start();
    long opened = 0;
    int ok = 1;
    for (double end = now() + seconds; now() < end; ++opened) {
        void *h = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            printf("dlopen failed: %s\n", dlerror());
            return 1;
        }
        const int *r = static_cast<const int *>(dlsym(h, "plugin_first_call_ok"));
        ok &= r != nullptr && *r == 1;
        dlclose(h);
    }
    long looked = looker.finish();
    printf("dlopen opened=%d plugin=%d looker=%d\n", opened > 0, ok, looked > 0);
    return 0;
}

// --- fork: children of a process whose other thread makes first calls
// make a first call of their own.

int scenario_fork(double seconds, int most) {
    void *stub = entry("AXO_GET_MAX_THREADS"); // never called in the parent
    Looker looker;
    looker.start();
    int children = 0, hung = 0, failed = 0;
    for (double end = now() + seconds; now() < end && children < most && hung == 0; ++children) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(3); // a child that waits for ever dies of SIGALRM
            _exit(call_stub(stub) == kSent ? 0 : 1);
        }
        int st = 0;
        if (pid < 0 || waitpid(pid, &st, 0) != pid) {
            printf("fork or wait failed\n");
            return 1;
        }
        if (WIFSIGNALED(st) && WTERMSIG(st) == SIGALRM)
            ++hung;
        else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            ++failed;
    }
    long looked = looker.finish();
    printf("fork children=%d hung=%d failed=%d looker=%d\n", children > 0, hung, failed, looked > 0);
    return 0;
}

// --- exit handler: one that leaves by longjmp, then one that returns.

sigjmp_buf jump_back;
int handler_runs = 0;

void jumping_handler(int status) {
    ++handler_runs;
    siglongjmp(jump_back, status);
}

void *other_thread_call(void *fn) { return reinterpret_cast<void *>(call_stub(fn)); }

long on_other_thread(void *fn) {
    pthread_t t;
    void *r = nullptr;
    pthread_create(&t, nullptr, other_thread_call, fn);
    pthread_join(t, &r);
    return reinterpret_cast<long>(r);
}

void *first_call_thread(void *) { return first_call(kName); }

// Runs while a resolver is inside its failure: another thread's first call
// must get the lock.
void returning_handler(int status) {
    ++handler_runs;
    pthread_t t;
    void *r = nullptr;
    pthread_create(&t, nullptr, first_call_thread, nullptr);
    pthread_join(t, &r);
    printf("handler %d: other thread's first call %s\n", status, r != nullptr ? "ok" : "null");
}

int scenario_longjmp() {
    auto set_handler = reinterpret_cast<void (*)(void (*)(int))>(entry("AXO_SET_EXIT_HANDLER"));
    set_handler(jumping_handler);
    for (int round = 0; round < 2; ++round) {
        if (sigsetjmp(jump_back, 0) == 0) {
            first_call("NOT_THERE");
            printf("returned\n");
        } else {
            printf("jumped\n");
        }
        printf("other thread -> %lx\n", on_other_thread(entry(round == 0 ? "AXO_GET_MAX_THREADS" : "AXO_GET_DYNAMIC")));
    }
    set_handler(returning_handler);
    int *word = axo_sdl_lock();
    void *addr = axo_sdl_load_function("NOT_THERE");
    int held = *word;
    axo_sdl_unlock();
    printf("resolver -> %s, lock held=%d\n", addr != nullptr ? "address" : "null", held);
    printf("handler runs %d\n", handler_runs);
    return 0;
}

// --- signal-calls: from the process's first call on, a handler makes first
// calls while its thread makes first calls of its own.

int scenario_signal_calls(double seconds) {
    Signals signals;
    long rounds = 0;
    int failed = 0;
    for (double end = now() + seconds; now() < end; ++rounds)
        failed |= first_call(rounds % 2 ? kName : "axo_standin_core_only") == nullptr;
    signals.stop();
    printf("signal-calls rounds=%d handler=%d failed=%d\n", rounds > 0, handler_calls > 0, failed | handler_failed);
    return 0;
}

// --- window: another thread opens a plugin, whose initialisation makes a
// first call or forks, a given number of microseconds after this thread
// started a first call through the given resolver.

struct Opener {
    const char *plugin;
    double at;
    int ok = 0;
    static void *open(void *arg) {
        Opener *o = static_cast<Opener *>(arg);
        while (now() < o->at) {
        }
        void *h = dlopen(o->plugin, RTLD_NOW | RTLD_LOCAL);
        const int *r = h != nullptr ? static_cast<const int *>(dlsym(h, "plugin_first_call_ok")) : nullptr;
        o->ok = r != nullptr && *r == 1;
        return nullptr;
    }
};

int scenario_window(const char *resolver, double offset_us, const char *plugin) {
    void *(*resolve)(const char *) = axo_sdl_load_function;
    if (strcmp(resolver, "sycl") == 0)
        resolve = axo_sdl_load_sycl_function;
    else if (strcmp(resolver, "cdft") == 0)
        resolve = axo_sdl_load_cdft_core_function;
    if (resolve != axo_sdl_load_function && first_call(kName) == nullptr) {
        printf("base set failed\n");
        return 1;
    }
    Opener o;
    o.plugin = plugin;
    o.at = now() + offset_us * 1e-6;
    pthread_t t;
    pthread_create(&t, nullptr, Opener::open, &o);
    axo_sdl_lock();
    void *addr = resolve(kName);
    axo_sdl_unlock();
    pthread_join(t, nullptr);
    printf("window call=%d plugin=%d\n", addr != nullptr, o.ok);
    return 0;
}

// --- cancel: a thread with a cancel pending makes a failing first call;
// then another thread makes a first call.

void quiet_handler(int) {}

void printing_handler(int status) { printf("handler %d\n", status); }

// A cancel unwinds the library's frames without returning through them,
// and AddressSanitizer keeps their stack marked: the cleanup clears the
// marks below this thread's own frame before anything runs there again.
extern "C" void __asan_unpoison_memory_region(void const volatile *addr, size_t size) __attribute__((weak));
char *g_cancel_frame;

void stack_unwound(void *) {
    constexpr size_t kBelow = 256 << 10;
    if (__asan_unpoison_memory_region != nullptr)
        __asan_unpoison_memory_region(g_cancel_frame - kBelow, kBelow);
}

void *cancelled_call(void *) {
    g_cancel_frame = static_cast<char *>(__builtin_frame_address(0));
    pthread_cleanup_push(stack_unwound, nullptr);
    pthread_cancel(pthread_self());
    first_call("NOT_THERE");
    pthread_testcancel();
    pthread_cleanup_pop(0);
    return nullptr;
}

int scenario_cancel(const char *handler) {
    auto set_handler = reinterpret_cast<void (*)(void (*)(int))>(entry("AXO_SET_EXIT_HANDLER"));
    if (strcmp(handler, "quiet") == 0)
        set_handler(quiet_handler);
    else if (strcmp(handler, "printing") == 0)
        set_handler(printing_handler);
    pthread_t t;
    void *r = nullptr;
    pthread_create(&t, nullptr, cancelled_call, nullptr);
    pthread_join(t, &r);
    printf("cancelled=%d\n", r == PTHREAD_CANCELED);
    printf("other thread -> %lx\n", on_other_thread(entry("AXO_GET_MAX_THREADS")));
    return 0;
}

// --- setter: a layer setter races the process's first call; the code in
// force is the one the setter reported, and the base set was loaded with it.

struct Setter {
    const char *which;
    double at;
    int reported = -2;
    static void *set(void *arg) {
        Setter *s = static_cast<Setter *>(arg);
        while (now() < s->at) {
        }
        s->reported = strcmp(s->which, "threading") == 0 ? AXO_Set_Threading_Layer(1) : AXO_Set_Interface_Layer(1);
        return nullptr;
    }
};

bool opened(const char *lib) {
    char path[4096];
    if (snprintf(path, sizeof path, "%s/%s", dirname_of_exe(), lib) >= static_cast<int>(sizeof path))
        return false;
    return dlopen(path, RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

int scenario_setter(const char *which, double offset_us) {
    static const char *const threading[] = {"libaxo_vexil_thread.so.2", "libaxo_sequential.so.2"};
    static const char *const iface[] = {"libaxo_vexil_lp64.so.2", "libaxo_vexil_ilp64.so.2", "libaxo_gf_lp64.so.2",
                                        "libaxo_gf_ilp64.so.2"};
    Setter s;
    s.which = which;
    s.at = now() + offset_us * 1e-6;
    pthread_t t;
    pthread_create(&t, nullptr, Setter::set, &s);
    void *addr = first_call(kName);
    pthread_join(t, nullptr);
    int in_force, loaded;
    if (strcmp(which, "threading") == 0) {
        in_force = axo_sdl_get_threading_layer();
        loaded = in_force >= 0 && in_force < 2 && opened(threading[in_force]);
    } else {
        in_force = axo_determine_interface_layer();
        loaded = in_force >= 0 && in_force < 4 && opened(iface[in_force]);
    }
    printf("setter call=%d agrees=%d loaded=%d\n", addr != nullptr, s.reported == in_force, loaded);
    return 0;
}

// --- long-error: the process's first call fails in a directory whose path
// makes the dynamic linker's text too long to keep.  The string constraint
// handler, should anything call it then, checks whether another thread can
// take the lock meanwhile.

void *lock_and_release(void *) {
    axo_sdl_lock();
    axo_sdl_unlock();
    return nullptr;
}

void string_handler(const char *msg, void *, int) {
    pthread_t t;
    pthread_create(&t, nullptr, lock_and_release, nullptr);
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    const bool joined = pthread_timedjoin_np(t, nullptr, &until) == 0;
    printf("string handler (%s): other thread's lock %s\n", msg, joined ? "taken" : "hung");
}

int scenario_long_error() {
    axo_serv_set_str_constraint_handler_s(string_handler);
    first_call(kName);
    printf("returned\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char *what = argc > 1 ? argv[1] : "";
    // Scenarios that begin with the process's first call.
    if (strcmp(what, "signal-calls") == 0)
        return scenario_signal_calls(1.0);
    if (strcmp(what, "window") == 0 && argc > 4)
        return scenario_window(argv[2], atof(argv[3]), argv[4]);
    if (strcmp(what, "cancel") == 0 && argc > 2)
        return scenario_cancel(argv[2]);
    if (strcmp(what, "setter") == 0 && argc > 3)
        return scenario_setter(argv[2], atof(argv[3]));
    if (strcmp(what, "long-error") == 0)
        return scenario_long_error();
    if (first_call(kName) == nullptr) { // the base set is open from here on
        printf("base set failed\n");
        return 1;
    }
    int r = 4;
    if (strcmp(what, "signal") == 0)
        r = scenario_signal(1.0);
    else if (strcmp(what, "dlopen") == 0 && argc > 2)
        r = scenario_dlopen(1.0, argv[2]);
    else if (strcmp(what, "fork") == 0)
        r = scenario_fork(1.0, 200);
    else if (strcmp(what, "longjmp") == 0)
        r = scenario_longjmp();
    else
        printf("unknown scenario %s\n", what);
    fflush(stdout);
    return r;
}
