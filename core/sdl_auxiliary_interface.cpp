// The loader: global lock, path discovery, library searches, layer choice
// and the four resolvers.
//
// The lock guards the loader's state (paths, handles, the last load error)
// and nothing else: the resolvers are called under it, set it aside for
// their work (dynamic linker calls, messages, the exit path) and take it
// only to read or publish that state.  A thread that needs a library that
// another one is opening opens it too (the dynamic linker counts a
// reference) and the first to publish wins.  From its first take to its
// last release a thread has asynchronous signals blocked and cancellation
// disabled, so a signal handler's first call runs after the interrupted
// one, and a cancelled thread never leaves the lock held.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "axo_core.h"
#include "backends.inc"
#include "interface_code.h"
#include "loader_lock.h"
#include "object_file.h"

// Bound when the library is loaded, not at its first call: that call is
// made under the candidate path's buffer, where lazy binding (the dynamic
// linker saves the whole vector state on the stack) would add its depth.
extern "C" void *dlopen(const char *file, int mode) noexcept __attribute__((noplt));

// The C library's registration of fork handlers (what pthread_atfork calls).
extern "C" int __register_atfork(void (*prepare)(void), void (*parent)(void), void (*child)(void), void *dso);

// Read by the entry points too (interface_code.h).
int axo_interface = -1;

namespace {

constexpr int kPath = 4096;
constexpr int kLoadFlags = RTLD_LAZY | RTLD_GLOBAL;
constexpr int kProbeFlags = RTLD_LAZY | RTLD_NOLOAD;

// --- the lock ------------------------------------------------------------------

// The lock is its owner word: 0 when free, else the holder's thread
// pointer, so taking the lock and recording who holds it are one
// compare-and-swap.  The holder may take it again; lock_extra counts those
// takes beyond the first and lock_shield keeps what the holder's first take
// set aside.  Only the holder touches either.  axo_sdl_locker is the word
// handed to callers: 1 while held, 0 when free.
uintptr_t lock_owner = 0;
int lock_extra = 0;
axo_shield lock_shield;
int axo_sdl_locker = 0;

uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

bool held_here() { return __atomic_load_n(&lock_owner, __ATOMIC_RELAXED) == self(); }

void take_word() {
    const uintptr_t me = self();
    uintptr_t expected = 0;
    while (!__atomic_compare_exchange_n(&lock_owner, &expected, me, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        expected = 0;
    __atomic_store_n(&axo_sdl_locker, 1, __ATOMIC_RELAXED);
}

void release_word() {
    __atomic_store_n(&lock_extra, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&axo_sdl_locker, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&lock_owner, 0, __ATOMIC_RELEASE);
}

// Takes the lock back for a hold set aside.  Code that ran in between and
// left the lock held by this thread (an exit handler that never unlocked)
// has its takes added rather than waited for.
void take_back(int extra, const axo_shield &shield) {
    if (held_here())
        extra += __atomic_load_n(&lock_extra, __ATOMIC_RELAXED) + 1;
    else
        take_word();
    __atomic_store_n(&lock_extra, extra, __ATOMIC_RELAXED);
    lock_shield = shield;
}

// A resolver's work: the lock set aside, the thread still shielded.  A
// resolver called without the lock shields itself for the time.
class Outside {
public:
    Outside()
        : held_(held_here()), extra_(held_ ? __atomic_load_n(&lock_extra, __ATOMIC_RELAXED) : 0),
          shield_(held_ ? lock_shield : axo_shield_on()) {
        if (held_)
            release_word();
    }
    ~Outside() {
        if (held_)
            take_back(extra_, shield_);
        else
            axo_shield_off(shield_);
    }
    Outside(const Outside &) = delete;
    Outside &operator=(const Outside &) = delete;

    // The exit path, with the thread's signal mask and cancellation state
    // as the caller had them: the user's handler may leave by longjmp.
    // Kept out of the frames of the loader's other work.
    __attribute__((noinline)) void exit_path() const {
        axo_shield_off(shield_);
        axo_serv_iface_exit(AXO_EXIT_STATUS);
        axo_shield_on();
    }

private:
    bool held_;
    int extra_;
    axo_shield shield_;
};

// A short section on the loader's state.  Inside a resolver the thread is
// already shielded, and it may hold the lock already only when code it ran
// in between (an exit handler) left it so.
class Section {
public:
    Section() : mine_(!held_here()) {
        if (mine_)
            take_word();
    }
    ~Section() {
        if (mine_)
            release_word();
    }
    Section(const Section &) = delete;
    Section &operator=(const Section &) = delete;

private:
    bool mine_;
};

// --- loader state ------------------------------------------------------------

char DispLibCWD[kPath];
char DispLibPath[kPath];
char EXEPath[kPath];
char axo_load_lib_error[kPath];
const char *const OMP_Path = "../../../compiler/lib/vexil64/";

int axo_threading = -1;

void *axo_core_dll_handle;
void *axo_omp_dll_handle;
void *axo_threading_dll_handle;
void *axo_interface_dll_handle;
void *axo_cdft_core_dll_handle;
void *axo_sycl_dll_handle;

const char *const core_cfg_names = AXO_CORE_LIB;
const char *const cdft_core_cfg_names = AXO_CDFT_CORE_LIB;
const char *const sycl_cfg_names = AXO_OFFLOAD_LIB;
const char *const interface_cfg_names[4] = AXO_INTERFACE_LIBS;
const char *const threading_names[5] = AXO_THREADING_LIBS;
// Each threading code's runtime and its fall-backs, tried in order.
const char *const runtime_names[5][3] = AXO_RUNTIME_LIBS;

int load_int(const int *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }

// Fixes a code that is still -1; returns the code in force, whoever fixed it.
int fix_once(int *p, int code) {
    int expected = -1;
    return __atomic_compare_exchange_n(p, &expected, code, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? code : expected;
}

void *handle(void *const *h) { return __atomic_load_n(h, __ATOMIC_ACQUIRE); }

// A library opened by this thread: the first handle published stays.
void publish(void **h, void *value) {
    if (value == nullptr)
        return;
    Section s;
    if (handle(h) == nullptr)
        __atomic_store_n(h, value, __ATOMIC_RELEASE);
}

bool base_set_loaded() { return handle(&axo_interface_dll_handle) != nullptr; }

// The linker's marks of this library's first and last byte.
extern "C" const char __ehdr_start[] __attribute__((visibility("hidden")));
extern "C" const char _end[] __attribute__((visibility("hidden")));

// dlsym that never answers with an address inside this library: a backend
// that links against it would otherwise hand back our own stub.
void *lookup(void *h, const char *name) {
    if (h == nullptr)
        return nullptr;
    void *addr = dlsym(h, name);
    const char *p = static_cast<const char *>(addr);
    if (p >= __ehdr_start && p < _end)
        return nullptr;
    return addr;
}

void *find(void *a, void *b, const char *name) {
    void *addr = lookup(a, name);
    return addr != nullptr ? addr : lookup(b, name);
}

// --- paths and searches ------------------------------------------------------
//
// The directories are copied nowhere: a search spells each candidate path
// out of them in its one buffer, inside a short section.  No bounded
// function called in a section can fail (the lengths are checked first), so
// no constraint handler runs under the lock.

// Cuts a path after its last '/', unless it has none or fills the buffer.
void cut_after_last_slash(char *path) {
    size_t n = axo_serv_strnlen_s(path, kPath);
    char *slash = strrchr(path, '/');
    if (slash != nullptr && n < kPath - 1)
        slash[1] = '\0';
}

// a + b + c into buf; false (buf empty) when they do not fit.
bool join(char *buf, const char *a, const char *b, const char *c) {
    memset(buf, 0, kPath);
    const char *const parts[] = {a, b, c};
    size_t n = 0;
    for (const char *part : parts)
        n += axo_serv_strnlen_s(part, kPath);
    if (n >= kPath)
        return false;
    for (const char *part : parts)
        if (part[0] != '\0')
            axo_serv_strncat_s(buf, kPath, part, kPath);
    return true;
}

// dlopen of dir + sub + name, spelled out from the loader's state in the
// search's one candidate buffer, which lives only for the call.
__attribute__((noinline)) void *open_at(const char *dir, const char *sub, const char *name) {
    char buf[kPath];
    bool fits;
    {
        Section s;
        fits = join(buf, dir, sub, name);
    }
    return fits ? dlopen(buf, kLoadFlags) : nullptr;
}

// Whether the executable's directory is a place of its own.
bool dirs_differ() {
    Section s;
    size_t a = axo_serv_strnlen_s(DispLibPath, kPath);
    size_t b = axo_serv_strnlen_s(EXEPath, kPath);
    return a != b || strncmp(DispLibPath, EXEPath, kPath) != 0;
}

bool paths_known() {
    Section s;
    return DispLibPath[0] != '\0';
}

// readlink of the executable into one of the loader's buffers, under the
// lock; false (the buffer empty) when it fails or does not fit.
bool read_exe_link(char *buf) {
    ssize_t n = readlink("/proc/self/exe", buf, kPath);
    if (n < 1 || n > kPath - 1) {
        buf[0] = '\0';
        return false;
    }
    buf[n] = '\0';
    return true;
}

// Path discovery, straight into the loader's buffers while the library's
// directory is still unknown (another thread may have been first).  The
// object's file is asked for outside the lock; the message and the exit
// path of a failed readlink come after it.
void Init_AXO_Loader(const Outside &out) {
    const char *file;
    const bool placed = axo_object_file(reinterpret_cast<void *>(&Init_AXO_Loader), &file);
    bool read = true;
    {
        Section s;
        if (DispLibPath[0] != '\0')
            return;
        if (placed) {
            if (file == nullptr || file[0] == '\0')
                read = read_exe_link(DispLibPath);
            else if (file[0] == '/')
                join(DispLibPath, file, "", "");
            else
                join(DispLibPath, DispLibCWD, file, "");
            cut_after_last_slash(DispLibPath);
        }
        if (read && (read = read_exe_link(EXEPath)))
            cut_after_last_slash(EXEPath);
    }
    if (!read) {
        axo_serv_print(AXO_TO_STDERR, AXO_MSG_CANNOT_LOAD, 1, "<axo-loader>");
        out.exit_path();
    }
}

// The three-place search.  A failed first place leaves the dynamic
// linker's text in axo_load_lib_error.
void *AXO_Load_Lib_Ex(const char *name) {
    if (axo_serv_libc_is_static())
        return nullptr;
    void *h = open_at(DispLibPath, "", name);
    if (h != nullptr)
        return h;
    const char *err = dlerror();
    if (err == nullptr)
        err = "";
    // A text that does not fit leaves the copy empty, as a bounded copy
    // would, but calls no constraint handler under the lock.
    const size_t n = axo_serv_strnlen_s(err, kPath);
    {
        Section s;
        if (n < kPath)
            memcpy(axo_load_lib_error, err, n + 1);
        else
            axo_load_lib_error[0] = '\0';
    }
    if (dirs_differ() && (h = open_at(EXEPath, "", name)) != nullptr)
        return h;
    return dlopen(name, kLoadFlags);
}

void *AXO_Load_OMP_Lib(const char *name) {
    void *h = open_at(DispLibPath, "", name);
    if (h == nullptr && dirs_differ())
        h = open_at(EXEPath, "", name);
    if (h == nullptr)
        h = open_at(DispLibPath, OMP_Path, name);
    if (h == nullptr)
        h = dlopen(name, kLoadFlags);
    if (h == nullptr)
        dlerror();
    return h;
}

// The load error as message 1430 can show it, then the name: a text that
// fills the message buffer prints as an empty line, cut there or not.
__attribute__((noinline)) void print_load_failure(const char *name) {
    char err[AXO_MSG_TEXT_MAX + 1];
    {
        Section s;
        size_t n = axo_serv_strnlen_s(axo_load_lib_error, AXO_MSG_TEXT_MAX);
        memcpy(err, axo_load_lib_error, n);
        err[n] = '\0';
    }
    axo_serv_print(AXO_TO_STDOUT, AXO_MSG_LOAD_ERROR, 1, err);
    axo_serv_print(AXO_TO_STDOUT, AXO_MSG_CANNOT_LOAD, 1, name);
}

// The exit path runs after the copy's frame is gone.
void report_load_failure(const Outside &out, const char *name) {
    print_load_failure(name);
    out.exit_path();
}

void *not_found(const Outside &out, const char *name) {
    axo_serv_print(AXO_TO_STDOUT, AXO_MSG_NO_FUNCTION, 1, name);
    out.exit_path();
    return nullptr;
}

// --- layer choice --------------------------------------------------------------

// Cleaned-up value of a loader variable: at most 31 characters, leading
// blanks and quotes skipped, cut at the next one.
void trimmed_env(const char *var, char out[32]) {
    out[0] = '\0';
    const char *v = getenv(var);
    if (v == nullptr)
        return;
    int n = static_cast<int>(axo_serv_strnlen_s(v, kPath));
    if (n == 0 || n >= 32)
        return;
    auto skipped = [](char c) { return c == ' ' || c == '"' || c == '\''; };
    const char *p = v;
    while (*p != '\0' && skipped(*p))
        ++p;
    size_t len = 0;
    while (p[len] != '\0' && !skipped(p[len]))
        ++len;
    if (len > 0)
        axo_serv_memcpy_s(out, 32, p, len);
    out[len] = '\0';
}

int runtime_probe() {
    if (dlopen("libgomp.so", kProbeFlags) != nullptr)
        return 3;
    if (dlopen("libgomp.so.1", kProbeFlags) != nullptr)
        return 3;
    if (dlopen("libpgmp.so", kProbeFlags) != nullptr)
        return 2;
    return 0;
}

int choose_threading_layer() {
    int code = load_int(&axo_threading);
    if (code == -1) {
        char value[32];
        trimmed_env("AXO_THREADING_LAYER", value);
        code = runtime_probe();
        static const struct {
            const char *word;
            int code;
        } words[] = {
            {"SEQUENTIAL", 1}, {"sequential", 1}, {"SEQ", 1}, {"seq", 1}, {"PGI", 2},
            {"pgi", 2},        {"GNU", 3},        {"gnu", 3}, {"RTQ", 4}, {"rtq", 4},
        };
        for (const auto &w : words) {
            if (strcmp(value, w.word) == 0) {
                code = w.code;
                break;
            }
        }
        code = fix_once(&axo_threading, code);
    }
    if (code < 0 || code > 4) {
        // Only a setter's value; whoever replaces it replaces it by 0.
        __atomic_compare_exchange_n(&axo_threading, &code, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        code = 0;
    }
    return code;
}

void load_runtime(int code) {
    const char *const *names = runtime_names[code];
    if (names[0] == nullptr)
        return;
    void *h = nullptr;
    for (int k = 0; k < 3 && names[k] != nullptr && h == nullptr; ++k)
        h = AXO_Load_OMP_Lib(names[k]);
    publish(&axo_omp_dll_handle, h);
}

// The cluster-FFT resolvers' own reading of the interface variable.
void cdft_fix_interface() {
    if (load_int(&axo_interface) != -1)
        return;
    char value[32];
    trimmed_env("AXO_INTERFACE_LAYER", value);
    fix_once(&axo_interface, (strcmp(value, "ILP64") == 0 || strcmp(value, "ilp64") == 0) ? AXO_IFACE_ILP64 : 0);
}

// The first reading, out of the way of the one load that later calls cost.
__attribute__((noinline, cold)) int determine_interface_layer() {
    int code = 0;
    char value[32];
    trimmed_env("AXO_INTERFACE_LAYER", value);
    char *save = nullptr;
    for (char *item = strtok_r(value, ",", &save); item != nullptr; item = strtok_r(nullptr, ",", &save)) {
        if (strcmp(item, "ILP64") == 0 || strcmp(item, "ilp64") == 0)
            code |= AXO_IFACE_ILP64;
        else if (strcmp(item, "GNU") == 0 || strcmp(item, "gnu") == 0)
            code |= AXO_IFACE_GNU;
    }
    return fix_once(&axo_interface, code);
}

// --- loading -----------------------------------------------------------------

// Opens one library of a set; false after its reported failure whose exit
// handler returned.
bool open_library(const Outside &out, void **h, const char *name) {
    void *opened = AXO_Load_Lib_Ex(name);
    if (opened == nullptr) {
        report_load_failure(out, name);
        return false;
    }
    publish(h, opened);
    return true;
}

// Opens core, runtime, threading layer and interface layer; false after a
// reported failure whose exit handler returned.
bool load_base_set(const Outside &out) {
    if (!paths_known())
        Init_AXO_Loader(out);
    if (!open_library(out, &axo_core_dll_handle, core_cfg_names))
        return false;
    int code = choose_threading_layer();
    load_runtime(code);
    if (!open_library(out, &axo_threading_dll_handle, threading_names[code]))
        return false;
    return open_library(out, &axo_interface_dll_handle, interface_cfg_names[axo_determine_interface_layer() & 3]);
}

int axo_sdl_load_libraries(const Outside &out) {
    if (base_set_loaded())
        return 0;
    return load_base_set(out) ? 0 : -1;
}

void cdft_open(const Outside &out) {
    if (handle(&axo_cdft_core_dll_handle) != nullptr)
        return;
    cdft_fix_interface();
    if (!base_set_loaded())
        axo_sdl_load_libraries(out);
    open_library(out, &axo_cdft_core_dll_handle, cdft_core_cfg_names);
}

// Taken in the parent before fork and released on both sides after it, so
// that a child never inherits the lock held by a thread it does not have.
// Nothing waits under the lock, so neither does fork.
void fork_prepare() { axo_sdl_lock(); }
void fork_after() { axo_sdl_unlock(); }
char fork_handlers_tag;

// Runs when the library is loaded: records the working directory.  It also
// installs the fork handlers, which stay valid because the library is
// linked never to be unloaded.
__attribute__((constructor)) void _Init_AXO_Loader() {
    __register_atfork(fork_prepare, fork_after, fork_after, &fork_handlers_tag);
    if (getcwd(DispLibCWD, kPath) != nullptr) {
        if (axo_serv_strnlen_s(DispLibCWD, kPath) < kPath - 1)
            axo_serv_strncat_s(DispLibCWD, kPath, "/", 1);
        return;
    }
    DispLibCWD[0] = '\0';
    const char *file = nullptr;
    axo_object_file(reinterpret_cast<void *>(&_Init_AXO_Loader), &file);
    axo_serv_print(AXO_TO_STDERR, AXO_MSG_CANNOT_LOAD, 1, file != nullptr ? file : "libaxo_rt.so.2");
    axo_serv_iface_exit(AXO_EXIT_STATUS);
}

} // namespace

// Asynchronous signals only: a fault raised while the lock is held still
// reaches its handler.  Not inlined: its full signal set would stay in the
// frame of every resolver for the whole of its work.
__attribute__((noinline)) axo_shield axo_shield_on() {
    sigset_t all;
    sigfillset(&all);
    static const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    for (int sig : faults)
        sigdelset(&all, sig);
    axo_shield s;
    pthread_sigmask(SIG_BLOCK, &all, &s.mask);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &s.cancel);
    return s;
}

void axo_shield_off(const axo_shield &s) {
    pthread_setcancelstate(s.cancel, nullptr);
    pthread_sigmask(SIG_SETMASK, &s.mask, nullptr);
}

AXO_API int *axo_sdl_lock(void) {
    if (held_here()) {
        __atomic_store_n(&lock_extra, __atomic_load_n(&lock_extra, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
        return &axo_sdl_locker;
    }
    const axo_shield s = axo_shield_on();
    take_word();
    lock_shield = s;
    return &axo_sdl_locker;
}

// The holder's last release, or any other thread's, frees the lock.
AXO_API int axo_sdl_unlock(void) {
    if (!held_here()) {
        release_word();
        return 0;
    }
    int extra = __atomic_load_n(&lock_extra, __ATOMIC_RELAXED);
    if (extra > 0) {
        __atomic_store_n(&lock_extra, extra - 1, __ATOMIC_RELAXED);
        return 0;
    }
    const axo_shield s = lock_shield;
    release_word();
    axo_shield_off(s);
    return 0;
}

axo_hold axo_lock_release_all() {
    axo_hold h{};
    if (!held_here())
        return h;
    h.held = true;
    h.extra = __atomic_load_n(&lock_extra, __ATOMIC_RELAXED);
    h.shield = lock_shield;
    release_word();
    axo_shield_off(h.shield);
    return h;
}

void axo_lock_restore(const axo_hold &h) {
    if (!h.held)
        return;
    axo_shield_on();
    take_back(h.extra, h.shield);
}

AXO_API void *axo_sdl_load_function(const char *name) {
    Outside out;
    if (!base_set_loaded() && !load_base_set(out))
        return nullptr;
    void *addr = find(handle(&axo_interface_dll_handle), handle(&axo_core_dll_handle), name);
    return addr != nullptr ? addr : not_found(out, name);
}

AXO_API void *axo_sdl_load_sycl_function(const char *name) {
    Outside out;
    if (handle(&axo_sycl_dll_handle) == nullptr) {
        if (!base_set_loaded() && axo_sdl_load_libraries(out) != 0)
            return nullptr;
        if (!open_library(out, &axo_sycl_dll_handle, sycl_cfg_names))
            return nullptr;
    }
    void *addr = find(handle(&axo_sycl_dll_handle), nullptr, name);
    return addr != nullptr ? addr : not_found(out, name);
}

AXO_API void *axo_sdl_load_cdft_function(const char *name) {
    Outside out;
    cdft_open(out);
    void *addr = find(handle(&axo_interface_dll_handle), handle(&axo_cdft_core_dll_handle), name);
    return addr != nullptr ? addr : not_found(out, name);
}

AXO_API void *axo_sdl_load_cdft_core_function(const char *name) {
    Outside out;
    cdft_open(out);
    void *addr = find(handle(&axo_cdft_core_dll_handle), nullptr, name);
    return addr != nullptr ? addr : not_found(out, name);
}

// Stores any value while unset; reports the code in force otherwise.
AXO_API int AXO_Set_Threading_Layer(int code) { return fix_once(&axo_threading, code); }

AXO_API int axo_set_threading_layer(const int *code) { return AXO_Set_Threading_Layer(*code); }

AXO_API int axo_sdl_get_threading_layer(void) { return load_int(&axo_threading); }

AXO_API int AXO_Set_Interface_Layer(int code) {
    int current = load_int(&axo_interface);
    if (current != -1)
        return current;
    if (code < 0 || code > 3)
        return -1;
    return fix_once(&axo_interface, code);
}

AXO_API int axo_set_interface_layer(const int *code) { return AXO_Set_Interface_Layer(*code); }

AXO_API int axo_determine_interface_layer(void) {
    int code = load_int(&axo_interface);
    return code != -1 ? code : determine_interface_layer();
}
