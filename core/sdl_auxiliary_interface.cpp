// The loader: global lock, path discovery, library searches, layer choice
// and the four resolvers.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "axo_core.h"
#include "interface_code.h"
#include "loader_lock.h"
#include "object_file.h"

// The C library's registration of fork handlers (what pthread_atfork calls).
extern "C" int __register_atfork(void (*prepare)(void), void (*parent)(void), void (*child)(void), void *dso);

// Read by the entry points too (interface_code.h).
int axo_interface = -1;

namespace {

constexpr int kPath = 4096;
constexpr int kLoadFlags = RTLD_LAZY | RTLD_GLOBAL;
constexpr int kProbeFlags = RTLD_LAZY | RTLD_NOLOAD;

// The lock is its owner word: 0 when free, else the holder's thread
// pointer, so taking the lock and recording who holds it are one
// compare-and-swap, and a signal handler on the holding thread is never
// between the two.  The holder may take it again (backend initialisation,
// a signal handler, an atexit handler run under the lock); lock_extra
// counts those takes beyond the first; only the holder changes it, and
// whoever frees the lock clears it.
// axo_sdl_locker is the word handed to callers: 1 while held, 0 when free.
uintptr_t lock_owner = 0;
int lock_extra = 0;
int axo_sdl_locker = 0;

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

const char *const core_cfg_names = "libaxo_core.so.2";
const char *const cdft_core_cfg_names = "libaxo_cdft_core.so.2";
const char *const sycl_cfg_names = "libaxo_sycl.so.3";
const char *const interface_cfg_names[4] = {
    "libaxo_vexil_lp64.so.2", "libaxo_vexil_ilp64.so.2",
    "libaxo_gf_lp64.so.2", "libaxo_gf_ilp64.so.2",
};
const char *const threading_names[5] = {
    "libaxo_vexil_thread.so.2", "libaxo_sequential.so.2", "libaxo_pgi_thread.so.2",
    "libaxo_gnu_thread.so.2", "libaxo_rtq_thread.so.2",
};

int load_int(const int *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
void store_int(int *p, int v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

// The linker's marks of this library's first and last byte.
extern "C" const char __ehdr_start[] __attribute__((visibility("hidden")));
extern "C" const char _end[] __attribute__((visibility("hidden")));

// dlsym that never answers with an address inside this library: a backend
// that links against it would otherwise hand back our own stub.
void *lookup(void *handle, const char *name) {
    if (handle == nullptr)
        return nullptr;
    void *addr = dlsym(handle, name);
    const char *p = static_cast<const char *>(addr);
    if (p >= __ehdr_start && p < _end)
        return nullptr;
    return addr;
}

// Cuts a path after its last '/', unless it has none or fills the buffer.
void cut_after_last_slash(char *path) {
    size_t n = axo_serv_strnlen_s(path, kPath);
    char *slash = strrchr(path, '/');
    if (slash != nullptr && n < kPath - 1)
        slash[1] = '\0';
}

// dir + name into buf; false when the two do not fit.
bool join(char *buf, const char *dir, const char *name) {
    memset(buf, 0, kPath);
    if (axo_serv_strnlen_s(dir, kPath) + axo_serv_strnlen_s(name, kPath) >= kPath)
        return false;
    if (dir[0] != '\0' && axo_serv_strncpy_s(buf, kPath, dir, kPath) != 0)
        return false;
    return axo_serv_strncat_s(buf, kPath, name, kPath) == 0;
}

void *open_at(const char *dir, const char *name) {
    char buf[kPath];
    if (!join(buf, dir, name))
        return nullptr;
    return dlopen(buf, kLoadFlags);
}

bool dirs_differ() {
    size_t a = axo_serv_strnlen_s(DispLibPath, kPath);
    size_t b = axo_serv_strnlen_s(EXEPath, kPath);
    return a != b || strncmp(DispLibPath, EXEPath, kPath) != 0;
}

void report_load_failure(const char *name) {
    axo_serv_print(0, 1430, 1, axo_load_lib_error);
    axo_serv_print(0, 1, 1, name);
    axo_serv_iface_exit(2);
}

// readlink of the executable into buf; false (after the message and the
// exit path) when it fails or does not fit.
bool read_exe_link(char *buf) {
    ssize_t n = readlink("/proc/self/exe", buf, kPath);
    if (n < 1 || n > kPath - 1) {
        buf[0] = '\0';
        axo_serv_print(1, 1, 1, "<axo-loader>");
        axo_serv_iface_exit(2);
        return false;
    }
    buf[n] = '\0';
    return true;
}

void Init_AXO_Loader() {
    if (DispLibPath[0] != '\0')
        return;
    const char *file;
    if (axo_object_file(reinterpret_cast<void *>(&Init_AXO_Loader), &file)) {
        if (file == nullptr || file[0] == '\0') {
            if (!read_exe_link(DispLibPath))
                return;
        } else if (file[0] == '/') {
            axo_serv_strncpy_s(DispLibPath, kPath, file, kPath);
        } else {
            axo_serv_strncpy_s(DispLibPath, kPath, DispLibCWD, kPath);
            axo_serv_strncat_s(DispLibPath, kPath, file, kPath);
        }
        cut_after_last_slash(DispLibPath);
    }
    if (!read_exe_link(EXEPath))
        return;
    cut_after_last_slash(EXEPath);
}

void *AXO_Load_Lib_Ex(const char *name) {
    if (axo_serv_libc_is_static())
        return nullptr;
    void *h = open_at(DispLibPath, name);
    if (h != nullptr)
        return h;
    const char *err = dlerror();
    axo_serv_strncpy_s(axo_load_lib_error, kPath, err != nullptr ? err : "", kPath);
    if (dirs_differ() && (h = open_at(EXEPath, name)) != nullptr)
        return h;
    return dlopen(name, kLoadFlags);
}

void *AXO_Load_OMP_Lib(const char *name) {
    void *h = open_at(DispLibPath, name);
    if (h == nullptr && dirs_differ())
        h = open_at(EXEPath, name);
    if (h == nullptr) {
        char dir[kPath];
        if (join(dir, DispLibPath, OMP_Path))
            h = open_at(dir, name);
    }
    if (h == nullptr)
        h = dlopen(name, kLoadFlags);
    if (h == nullptr)
        dlerror();
    return h;
}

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
        static const struct { const char *word; int code; } words[] = {
            {"SEQUENTIAL", 1}, {"sequential", 1}, {"SEQ", 1}, {"seq", 1},
            {"PGI", 2}, {"pgi", 2}, {"GNU", 3}, {"gnu", 3}, {"RTQ", 4}, {"rtq", 4},
        };
        for (const auto &w : words) {
            if (strcmp(value, w.word) == 0) {
                code = w.code;
                break;
            }
        }
        store_int(&axo_threading, code);
    }
    if (code < 0 || code > 4) {
        code = 0;
        store_int(&axo_threading, 0);
    }
    return code;
}

void load_runtime(int code) {
    switch (code) {
    case 0: axo_omp_dll_handle = AXO_Load_OMP_Lib("libvomp5.so"); break;
    case 2: axo_omp_dll_handle = AXO_Load_OMP_Lib("libpgmp.so"); break;
    case 3:
        axo_omp_dll_handle = AXO_Load_OMP_Lib("libgomp.so.1");
        if (axo_omp_dll_handle == nullptr)
            axo_omp_dll_handle = AXO_Load_OMP_Lib("libgomp.so");
        if (axo_omp_dll_handle == nullptr)
            axo_omp_dll_handle = AXO_Load_OMP_Lib("libvomp5.so");
        break;
    case 4: axo_omp_dll_handle = AXO_Load_OMP_Lib("librtq.so.2"); break;
    default: break;
    }
}

bool base_set_loaded() { return __atomic_load_n(&axo_interface_dll_handle, __ATOMIC_ACQUIRE) != nullptr; }

// Opens core, runtime, threading layer and interface layer; false after a
// reported failure whose exit handler returned.
bool load_base_set() {
    if (DispLibPath[0] == '\0')
        Init_AXO_Loader();

    axo_core_dll_handle = AXO_Load_Lib_Ex(core_cfg_names);
    if (axo_core_dll_handle == nullptr) {
        report_load_failure(core_cfg_names);
        return false;
    }

    int code = choose_threading_layer();
    load_runtime(code);
    axo_threading_dll_handle = AXO_Load_Lib_Ex(threading_names[code]);
    if (axo_threading_dll_handle == nullptr) {
        report_load_failure(threading_names[code]);
        return false;
    }

    const char *iface = interface_cfg_names[axo_determine_interface_layer() & 3];
    void *h = AXO_Load_Lib_Ex(iface);
    __atomic_store_n(&axo_interface_dll_handle, h, __ATOMIC_RELEASE);
    if (h == nullptr) {
        report_load_failure(iface);
        return false;
    }
    return true;
}

int axo_sdl_load_libraries() {
    if (base_set_loaded())
        return 0;
    return load_base_set() ? 0 : -1;
}

void *not_found(const char *name) {
    axo_serv_print(0, 3, 1, name);
    axo_serv_iface_exit(2);
    return nullptr;
}

// The cluster-FFT resolvers' own reading of the interface variable.
void cdft_fix_interface() {
    if (load_int(&axo_interface) != -1)
        return;
    char value[32];
    trimmed_env("AXO_INTERFACE_LAYER", value);
    int code = (strcmp(value, "ILP64") == 0 || strcmp(value, "ilp64") == 0) ? 1 : 0;
    store_int(&axo_interface, code);
}

void cdft_open() {
    if (axo_cdft_core_dll_handle != nullptr)
        return;
    cdft_fix_interface();
    if (!base_set_loaded())
        axo_sdl_load_libraries();
    axo_cdft_core_dll_handle = AXO_Load_Lib_Ex(cdft_core_cfg_names);
    if (axo_cdft_core_dll_handle == nullptr)
        report_load_failure(cdft_core_cfg_names);
}

// Taken in the parent before fork and released on both sides after it, so
// that a child never inherits the lock held by a thread it does not have.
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
    axo_serv_print(1, 1, 1, file != nullptr ? file : "libaxo_rt.so.2");
    axo_serv_iface_exit(2);
}

uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

bool held_here() { return __atomic_load_n(&lock_owner, __ATOMIC_RELAXED) == self(); }

void take() {
    const uintptr_t me = self();
    uintptr_t expected = 0;
    while (!__atomic_compare_exchange_n(&lock_owner, &expected, me, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        expected = 0;
    __atomic_store_n(&axo_sdl_locker, 1, __ATOMIC_RELAXED);
}

void release() {
    __atomic_store_n(&lock_extra, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&axo_sdl_locker, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&lock_owner, 0, __ATOMIC_RELEASE);
}

// Takes the lock back after release() with extra takes beyond the first.
// Code that ran in between and left the lock held by this thread (a signal
// handler that jumped out of a first call, an exit handler that never
// unlocked) has its takes added rather than waited for.
void hold_again(int extra) {
    if (held_here()) {
        extra += __atomic_load_n(&lock_extra, __ATOMIC_RELAXED) + 1;
    } else {
        take();
    }
    __atomic_store_n(&lock_extra, extra, __ATOMIC_RELAXED);
}

// Looks the name up in a, then in b (handles read under the lock; an open
// library is never closed).  A caller that holds the lock once lets go of
// it while the dynamic linker searches: a thread inside dlopen, whose
// library's initialisation makes a first call, holds the dynamic linker's
// lock and waits for ours.  A caller that took it again is inside work of
// its own under the lock and keeps it.
void *find(void *a, void *b, const char *name) {
    const bool let_go = held_here() && __atomic_load_n(&lock_extra, __ATOMIC_RELAXED) == 0;
    if (let_go)
        release();
    void *addr = lookup(a, name);
    if (addr == nullptr)
        addr = lookup(b, name);
    if (let_go)
        hold_again(0);
    return addr;
}

} // namespace

// A signal handler that interrupts the holder between reading lock_extra
// and writing it takes and releases in pairs, so the value read is still
// right when the write lands.
AXO_API int *axo_sdl_lock(void) {
    if (held_here()) {
        __atomic_store_n(&lock_extra, __atomic_load_n(&lock_extra, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
        return &axo_sdl_locker;
    }
    take();
    return &axo_sdl_locker;
}

// The holder's last release, or any other thread's, frees the lock.
AXO_API int axo_sdl_unlock(void) {
    if (held_here()) {
        int extra = __atomic_load_n(&lock_extra, __ATOMIC_RELAXED);
        if (extra > 0) {
            __atomic_store_n(&lock_extra, extra - 1, __ATOMIC_RELAXED);
            return 0;
        }
    }
    release();
    return 0;
}

int axo_lock_release_all(void) {
    if (!held_here())
        return -1;
    int extra = __atomic_load_n(&lock_extra, __ATOMIC_RELAXED);
    release();
    return extra;
}

void axo_lock_restore(int extra) {
    if (extra >= 0)
        hold_again(extra);
}

AXO_API void *axo_sdl_load_function(const char *name) {
    if (!base_set_loaded() && !load_base_set())
        return nullptr;
    void *addr = find(axo_interface_dll_handle, axo_core_dll_handle, name);
    return addr != nullptr ? addr : not_found(name);
}

AXO_API void *axo_sdl_load_sycl_function(const char *name) {
    if (axo_sycl_dll_handle == nullptr) {
        if (!base_set_loaded() && axo_sdl_load_libraries() != 0)
            return nullptr;
        axo_sycl_dll_handle = AXO_Load_Lib_Ex(sycl_cfg_names);
        if (axo_sycl_dll_handle == nullptr) {
            report_load_failure(sycl_cfg_names);
            return nullptr;
        }
    }
    void *addr = find(axo_sycl_dll_handle, nullptr, name);
    return addr != nullptr ? addr : not_found(name);
}

AXO_API void *axo_sdl_load_cdft_function(const char *name) {
    cdft_open();
    void *addr = find(axo_interface_dll_handle, axo_cdft_core_dll_handle, name);
    return addr != nullptr ? addr : not_found(name);
}

AXO_API void *axo_sdl_load_cdft_core_function(const char *name) {
    cdft_open();
    void *addr = find(axo_cdft_core_dll_handle, nullptr, name);
    return addr != nullptr ? addr : not_found(name);
}

AXO_API int AXO_Set_Threading_Layer(int code) {
    int expected = -1;
    // Stores any value while unset; reports the code in force otherwise.
    if (__atomic_compare_exchange_n(&axo_threading, &expected, code, false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED))
        return code;
    return expected;
}

AXO_API int axo_set_threading_layer(const int *code) { return AXO_Set_Threading_Layer(*code); }

AXO_API int axo_sdl_get_threading_layer(void) { return load_int(&axo_threading); }

AXO_API int AXO_Set_Interface_Layer(int code) {
    int current = load_int(&axo_interface);
    if (current != -1)
        return current;
    if (code < 0 || code > 3)
        return -1;
    int expected = -1;
    if (__atomic_compare_exchange_n(&axo_interface, &expected, code, false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED))
        return code;
    return expected;
}

AXO_API int axo_set_interface_layer(const int *code) { return AXO_Set_Interface_Layer(*code); }

// The first reading, out of the way of the one load that later calls cost.
__attribute__((noinline, cold)) static int choose_interface_layer(void) {
    int code = load_int(&axo_interface);
    if (code != -1)
        return code;
    code = 0;
    char value[32];
    trimmed_env("AXO_INTERFACE_LAYER", value);
    char *save = nullptr;
    for (char *item = strtok_r(value, ",", &save); item != nullptr; item = strtok_r(nullptr, ",", &save)) {
        if (strcmp(item, "ILP64") == 0 || strcmp(item, "ilp64") == 0)
            code |= 1;
        else if (strcmp(item, "GNU") == 0 || strcmp(item, "gnu") == 0)
            code |= 2;
    }
    store_int(&axo_interface, code);
    return code;
}

AXO_API int axo_determine_interface_layer(void) {
    int code = load_int(&axo_interface);
    return code != -1 ? code : choose_interface_layer();
}
