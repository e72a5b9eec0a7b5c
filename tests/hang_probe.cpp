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

namespace {

const char *const kName = "axo_standin_id";  // every stand-in answers it
const long kSent = 0x5eb71a7e0badf00d;       // what a recording routine returns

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
            for (volatile unsigned spin = (pause >> 16) % 2000; spin > 0;) { spin = spin - 1;
            }
        }
        return nullptr;
    }
};

int scenario_signal(double seconds) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = first_call_handler;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);

    Looker looker;
    looker.start();
    Killer killer;
    killer.target = pthread_self();
    pthread_t kt;
    pthread_create(&kt, nullptr, Killer::loop, &killer);
    long rounds = 0;
    for (double end = now() + seconds; now() < end;) {
        for (int k = 0; k < 256; ++k) {
            axo_sdl_lock();
            axo_sdl_unlock();
        }
        ++rounds;
    }
    __atomic_store_n(&killer.stop, 1, __ATOMIC_RELAXED);
    pthread_join(kt, nullptr);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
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
    void *stub = entry("AXO_GET_MAX_THREADS");  // never called in the parent
    Looker looker;
    looker.start();
    int children = 0, hung = 0, failed = 0;
    for (double end = now() + seconds; now() < end && children < most && hung == 0; ++children) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(3);  // a child that waits for ever dies of SIGALRM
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

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (first_call(kName) == nullptr) {  // the base set is open from here on
        printf("base set failed\n");
        return 1;
    }
    const char *what = argc > 1 ? argv[1] : "";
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
