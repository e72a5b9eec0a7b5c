// Table-driven conformance of every entry point of every family.
//
// The library is opened from a temporary directory holding recording
// stand-in backends (AXO_CONF_MODE=resolved) or stand-ins that hold no
// routine (AXO_CONF_MODE=failure).  Every entry point of the manifest is
// called through the universal caller with chosen values in every argument
// register, xmm register and stack word.  What the routine must receive is
// worked out here from the entry's signature by this file's own model of
// the calling convention; the golden rows below give exact words by hand.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manifest.h"
#include "recorder.h"

namespace fs = std::filesystem;

extern "C" {
// Filled by the recording stand-ins: the last call, and the last four.
__attribute__((visibility("default"))) Rec axo_rec;
__attribute__((visibility("default"))) Rec axo_rec_log[4];

struct UcallIn {
    uint64_t gpr[7];
    uint64_t pad;
    uint8_t xmm[8][16];
    uint64_t stack[48];
};
struct UcallOut {
    uint64_t rax, rdx;
    uint8_t xmm0[16], xmm1[16];
    uint64_t rsp;
    uint64_t stack[48];
};
void axo_ucall(void *fn, const UcallIn *in, UcallOut *out);
extern char axo_ucall_ret[];
}

namespace {

constexpr uint64_t kSentinel = 0x5eb71a7e0badf00dULL;
constexpr char kInterposed[] = "axo_sparse_order";
constexpr double kSentinelReal = 1234.5;
constexpr int kStackWords = 48;

// Lookups made by the library, counted by name.
std::map<std::string, int> g_lookups;
bool g_counting = false;
// Slots this process has resolved so far.
std::set<std::string> g_resolved_slots;

// --- the model: where each argument of a signature travels -----------------

enum class Where { Gpr, Xmm, Stack };
struct Loc {
    Where where;
    int index;
};
struct Arg {
    std::string cls;
    std::vector<Loc> locs;
};
struct Model {
    std::string result;
    std::vector<Arg> args;
    bool open = false;
};

std::vector<std::string> words_of(const std::string &s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    for (std::string w; ss >> w;)
        v.push_back(w);
    return v;
}

int sse_parts(const std::string &c) {
    if (c == "f" || c == "d" || c == "c")
        return 1;
    return c == "z" ? 2 : 0;
}

// System V: an argument takes registers of its class while all of its
// eightbytes fit, else it goes whole onto the stack.
Model model_of(const std::string &sig) {
    Model m;
    auto colon = sig.find(':');
    m.result = sig.substr(0, colon);
    int gpr = 0, xmm = 0, stack = 0;
    for (const auto &c : words_of(sig.substr(colon + 1))) {
        if (c == "...") {
            m.open = true;
            break;
        }
        int ns = sse_parts(c), ni = ns ? 0 : (c == "desc" ? 2 : 1);
        Arg a{c, {}};
        if (gpr + ni <= 6 && xmm + ns <= 8) {
            for (int k = 0; k < ni; ++k)
                a.locs.push_back({Where::Gpr, gpr++});
            for (int k = 0; k < ns; ++k)
                a.locs.push_back({Where::Xmm, xmm++});
        } else {
            for (int k = 0; k < ni + ns; ++k)
                a.locs.push_back({Where::Stack, stack++});
        }
        m.args.push_back(a);
    }
    return m;
}

bool constant(const std::string &c) { return c[0] == '='; }

// A constant that lands on the stack, or a narrowed result, needs a call.
bool needs_call(const Model &m) {
    for (const auto &a : m.args)
        if (constant(a.cls) && a.locs[0].where == Where::Stack)
            return true;
    return m.result == "u32" || m.result == "s32";
}

uint64_t low32(uint64_t w) { return w & 0xffffffffULL; }
uint64_t sext32(uint64_t w) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w))); }

// The low 32 bits a narrow class puts into its register or word.
uint32_t narrowed(const std::string &c, uint64_t w) {
    if (c == "s8")
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(w)));
    if (c == "u8")
        return static_cast<uint32_t>(w & 0xff);
    if (c == "s16")
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w)));
    return static_cast<uint32_t>(w & 0xffff);
}
bool is_narrow(const std::string &c) { return c == "s8" || c == "u8" || c == "s16" || c == "u16"; }

// What the routine receives in a word of class c that arrived as w.
uint64_t received(const std::string &c, Where where, uint64_t w, bool call) {
    if (constant(c)) {
        long v = std::stol(c.substr(1));
        return where == Where::Gpr ? low32(static_cast<uint64_t>(v)) : static_cast<uint64_t>(v);
    }
    if (c == "u32")
        return where == Where::Gpr ? low32(w) : w;
    if (c == "s32")
        return sext32(w);
    if (is_narrow(c))
        return (where == Where::Gpr ? 0 : (w & ~0xffffffffULL)) | narrowed(c, w);
    if (c == "len" && call)
        return low32(w);
    return w;
}

// What a tail stub leaves in the caller's stack word of class c.
uint64_t left_in_place(const std::string &c, uint64_t w) {
    if (c == "s32")
        return sext32(w);
    if (is_narrow(c))
        return (w & ~0xffffffffULL) | narrowed(c, w);
    return w;
}

uint64_t result_of(const std::string &kind, uint64_t rax) {
    if (kind == "u32")
        return low32(rax);
    if (kind == "s32")
        return sext32(rax);
    return rax;
}

// --- the library under test -------------------------------------------------

// resolved: recording stand-ins, default interface layer; resolved-gf-ilp64:
// the same through the GNU-convention ILP64 layer; failure: no routines.
std::string full_mode() {
    const char *m = getenv("AXO_CONF_MODE");
    return m != nullptr ? m : "resolved";
}

std::string mode() { return full_mode() == "failure" ? "failure" : "resolved"; }

int g_handler_calls = 0;
int g_handler_bad_status = 0;
void counting_handler(int status) {
    ++g_handler_calls;
    if (status != 2)
        ++g_handler_bad_status;
}

// The library, opened once per process from a laid-out directory.
void *library() {
    static void *h = [] {
        char tmpl[] = "/tmp/axo-conf-XXXXXX";
        std::string dir = mkdtemp(tmpl);
        std::string variant = mode() == "resolved" ? "rec" : "plain";
        if (full_mode() == "resolved-gf-ilp64")
            setenv("AXO_INTERFACE_LAYER", "GNU,ILP64", 1);
        fs::copy_file(AXO_OUT_DIR "/libaxo_rt.so.2", dir + "/libaxo_rt.so.2");
        for (auto &e : fs::directory_iterator(std::string(AXO_STANDIN_DIR) + "/" + variant))
            fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
        void *lib = dlopen((dir + "/libaxo_rt.so.2").c_str(), RTLD_NOW | RTLD_LOCAL);
        static std::string keep = dir;
        atexit([] { fs::remove_all(keep); });
        if (lib != nullptr && mode() == "failure") {
            auto set = reinterpret_cast<void (*)(void (*)(int))>(dlsym(lib, "AXO_SET_EXIT_HANDLER"));
            set(counting_handler);
        }
        return lib;
    }();
    return h;
}

std::string expected_library(const ManifestRow &r) {
    std::string res = r.resolver;
    if (res == "sycl")
        return "libaxo_sycl.so.3";
    if (res == "cdft" || res == "cdft_core")
        return "libaxo_cdft_core.so.2";
    return full_mode() == "resolved-gf-ilp64" ? "libaxo_gf_ilp64.so.2" : "libaxo_vexil_lp64.so.2";
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, sep);)
        v.push_back(item);
    return v;
}

UcallIn make_input(const ManifestRow &r) {
    UcallIn in;
    memset(&in, 0, sizeof in);
    for (int i = 0; i < 7; ++i)
        in.gpr[i] = 0xa1b2c3d400000080ULL + (static_cast<uint64_t>(i + 1) << 36) + (i + 1) * 0x10100ULL;
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 16; ++b)
            in.xmm[k][b] = static_cast<uint8_t>(0x40 + 16 * k + b);
    for (int k = 0; k < kStackWords; ++k)
        in.stack[k] = 0x5e00000000000081ULL + (static_cast<uint64_t>(k + 1) << 40) + k * 0x1010ULL;
    if (r.store != nullptr && r.store[0] != '\0')
        in.gpr[0] = reinterpret_cast<uint64_t>(&counting_handler);
    return in;
}

uint64_t input_word(const UcallIn &in, Loc l) { return l.where == Where::Gpr ? in.gpr[l.index] : in.stack[l.index]; }
uint64_t recorded_word(Loc l) { return l.where == Where::Gpr ? axo_rec.gpr[l.index] : axo_rec.stack[l.index]; }

std::string where(Loc l) { return (l.where == Where::Gpr ? "register " : "stack word ") + std::to_string(l.index + 1); }

// Calls fn once and checks what reached the recording routine.
void check_resolved_call(const ManifestRow &r, void *fn, const char *which) {
    Model m = model_of(r.sig);
    bool call = std::string(r.fwd) == "call";
    UcallIn in = make_input(r);
    UcallOut out;
    memset(&axo_rec, 0, sizeof axo_rec);
    axo_ucall(fn, &in, &out);
    std::string ctx = r.primary() + " (" + which + ")";

    ASSERT_EQ(axo_rec.count, 1u) << ctx << ": routine not reached";
    EXPECT_STREQ(axo_rec.name, r.lookup) << ctx;
    EXPECT_EQ(std::string(axo_rec.lib), expected_library(r)) << ctx;
    if (needs_call(m)) {
        EXPECT_TRUE(call) << ctx << " must call and return";
    }

    // Every integer-class word the signature places.
    bool reg_seen[6] = {}, stack_seen[kStackWords] = {};
    for (const Arg &a : m.args)
        for (Loc l : a.locs) {
            if (l.where == Where::Xmm)
                continue;
            (l.where == Where::Gpr ? reg_seen : stack_seen)[l.index] = true;
            if (l.where == Where::Stack && l.index >= kStackWords)
                continue;
            EXPECT_EQ(recorded_word(l), received(a.cls, l.where, input_word(in, l), call))
                << ctx << " " << where(l) << " (" << a.cls << ")";
        }
    // Words the signature leaves open or does not name stay as the caller
    // left them when the stub jumps.
    if (!call) {
        for (int i = 0; i < 6; ++i) {
            if (!reg_seen[i]) {
                EXPECT_EQ(axo_rec.gpr[i], in.gpr[i]) << ctx << " untouched register " << i + 1;
            }
        }
        for (int k = 0; k < kStackWords; ++k) {
            if (!stack_seen[k]) {
                EXPECT_EQ(axo_rec.stack[k], in.stack[k]) << ctx << " caller's stack word " << k + 1;
            }
        }
        EXPECT_EQ(axo_rec.gpr[6], in.gpr[6]) << ctx << " rax";
        EXPECT_EQ(axo_rec.ret, reinterpret_cast<uint64_t>(axo_ucall_ret)) << ctx << " not a tail jump";
        EXPECT_EQ(axo_rec.rsp, out.rsp - 8) << ctx << " stack pointer moved";
    } else {
        EXPECT_FALSE(m.open) << ctx << " a call stub with an open count";
        EXPECT_NE(axo_rec.ret, reinterpret_cast<uint64_t>(axo_ucall_ret)) << ctx;
        EXPECT_EQ(axo_rec.rsp % 16, 8u) << ctx << " stack not aligned at the call";
    }
    // Vector registers reach the routine untouched.
    EXPECT_EQ(memcmp(axo_rec.xmm, in.xmm, sizeof in.xmm), 0) << ctx << " xmm registers";

    // The result comes back as the result kind says.
    double x0, x1;
    memcpy(&x0, out.xmm0, 8);
    memcpy(&x1, out.xmm1, 8);
    EXPECT_EQ(out.rax, result_of(m.result, kSentinel)) << ctx << " rax";
    EXPECT_EQ(out.rdx, kSentinel) << ctx;
    EXPECT_EQ(x0, kSentinelReal) << ctx;
    EXPECT_EQ(x1, kSentinelReal) << ctx;
    // The caller's stack area is as it was, but for words rewritten in place.
    std::vector<uint64_t> after(in.stack, in.stack + kStackWords);
    if (!call)
        for (const Arg &a : m.args)
            for (Loc l : a.locs)
                if (l.where == Where::Stack && l.index < kStackWords)
                    after[l.index] = left_in_place(a.cls, in.stack[l.index]);
    for (int k = 0; k < kStackWords; ++k)
        EXPECT_EQ(out.stack[k], after[k]) << ctx << " caller's stack word " << k + 1 << " after the call";
}

// --- adapters and brackets --------------------------------------------------

// The two views of an adapter's signature: what the caller passes (an
// address for every by-reference argument; no appended constant) and what
// the routine receives (values; no mode).  index maps each argument of a
// view to its place in the signature.
struct View {
    Model m;
    std::vector<int> index;
};

View view_of(const std::string &sig, bool caller) {
    auto colon = sig.find(':');
    std::string text = sig.substr(0, colon + 1);
    std::vector<int> index;
    auto cls = words_of(sig.substr(colon + 1));
    for (size_t i = 0; i < cls.size(); ++i) {
        std::string c = cls[i];
        bool ref = c[0] == '&';
        std::string base = c.substr(ref ? 1 : 0);
        if (!base.empty() && base.back() == '?')
            base.pop_back();
        if (caller ? constant(c) : base == "mode")
            continue;
        text += ' ';
        text += caller && ref ? std::string("p") : base;
        index.push_back(static_cast<int>(i));
    }
    return {model_of(text), index};
}

bool wide_layer() { return full_mode() == "resolved-gf-ilp64"; }

// Bytes a by-reference argument of class c holds in the test: sign bits set
// so that a widening shows.
std::vector<uint8_t> ref_bytes(const std::string &c, int k) {
    size_t n = c == "n"               ? (wide_layer() ? 8 : 4)
               : c == "i64"           ? 8
               : c == "s8"            ? 1
               : c == "d" || c == "c" ? 8
               : c == "z"             ? 16
               : c == "desc"          ? 12
                                      : 4;
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(0x11 * (i + 1) + k);
    b[n - 1] |= 0x80;
    if (c == "f")
        b = {0x23, 0x01, 0xc0, 0x7f}; // a NaN with a payload, bit for bit
    return b;
}

// Each value sits at the very end of a page followed by an inaccessible
// one, so reading a byte more than its class faults.
uint8_t *guarded(int k, const std::vector<uint8_t> &bytes) {
    static uint8_t *pool = [] {
        long page = sysconf(_SC_PAGESIZE);
        auto *p = static_cast<uint8_t *>(
            mmap(nullptr, 48 * 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        for (int i = 0; i < 48; ++i)
            mprotect(p + (2 * i + 1) * page, page, PROT_NONE);
        return p;
    }();
    long page = sysconf(_SC_PAGESIZE);
    uint8_t *end = pool + (2 * k + 1) * page;
    memcpy(end - bytes.size(), bytes.data(), bytes.size());
    return end - bytes.size();
}

uint64_t word_of(const std::vector<uint8_t> &b, size_t from, size_t n) {
    uint64_t w = 0;
    memcpy(&w, b.data() + from, std::min(n, b.size() - from));
    return w;
}

// Calls an adapter or bracket and checks the routine's words, the bracket's
// setter calls and the caller's stack.
void check_cxx_call(const ManifestRow &r, void *fn, const char *which, bool null_optionals) {
    std::string sig = r.sig;
    auto cls = words_of(sig.substr(sig.find(':') + 1));
    View caller = view_of(sig, true), routine = view_of(sig, false);
    bool bracket = std::string(r.kind) == "bracket", call = std::string(r.fwd) == "call";
    // A width switch hands its interface-width integers on at 32 bits under LP64.
    bool narrow = std::string(r.kind) == "switch" && !wide_layer();
    UcallIn in = make_input(r);
    // The caller's addresses, and the values behind them.
    std::map<int, std::vector<uint8_t>> held;
    for (size_t j = 0; j < caller.index.size(); ++j) {
        int i = caller.index[j];
        if (cls[i][0] != '&')
            continue;
        std::string base =
            cls[i].substr(1, cls[i].find('?') == std::string::npos ? std::string::npos : cls[i].find('?') - 1);
        held[i] = ref_bytes(base, i);
        Loc l = caller.m.args[j].locs[0];
        uint64_t addr = reinterpret_cast<uint64_t>(guarded(i, held[i]));
        if (null_optionals && cls[i].back() == '?') {
            // a null address reads as 0
            addr = 0;
            std::fill(held[i].begin(), held[i].end(), 0);
        }
        (l.where == Where::Gpr ? in.gpr[l.index] : in.stack[l.index]) = addr;
    }
    UcallOut out;
    memset(&axo_rec, 0, sizeof axo_rec);
    memset(axo_rec_log, 0, sizeof axo_rec_log);
    axo_ucall(fn, &in, &out);
    std::string ctx = r.primary() + " (" + which + ")";
    ASSERT_EQ(axo_rec.count, bracket ? 3u : 1u) << ctx;
    const Rec &rec = bracket ? axo_rec_log[1] : axo_rec;
    EXPECT_STREQ(rec.name, r.lookup) << ctx;
    EXPECT_EQ(std::string(rec.lib), expected_library(r)) << ctx;

    for (size_t j = 0; j < routine.index.size(); ++j) {
        int i = routine.index[j];
        const Arg &a = routine.m.args[j];
        bool ref = cls[i][0] == '&';
        for (size_t part = 0; part < a.locs.size(); ++part) {
            Loc l = a.locs[part];
            std::string at = ctx + " " + where(l) + " (" + cls[i] + ")";
            if (l.where == Where::Xmm) {
                size_t n = a.cls == "f" ? 4 : 8;
                const uint8_t *want = ref ? held[i].data() + 8 * part : in.xmm[l.index];
                if (!ref) {
                    // a value the caller passed in the vector register at its own place
                    Loc from =
                        caller.m.args[std::find(caller.index.begin(), caller.index.end(), i) - caller.index.begin()]
                            .locs[part];
                    want = in.xmm[from.index];
                }
                EXPECT_EQ(memcmp(rec.xmm[l.index], want, n), 0) << at;
                continue;
            }
            uint64_t got = l.where == Where::Gpr ? rec.gpr[l.index] : rec.stack[l.index];
            if (constant(a.cls)) {
                EXPECT_EQ(low32(got), low32(static_cast<uint64_t>(std::stol(a.cls.substr(1))))) << at;
            } else if (ref) {
                const auto &b = held[i];
                if (a.cls == "i64" || (a.cls == "n" && wide_layer()))
                    EXPECT_EQ(got, word_of(b, 0, 8)) << at;
                else if (a.cls == "n" && narrow)
                    EXPECT_EQ(low32(got), word_of(b, 0, 4)) << at;
                else if (a.cls == "n")
                    EXPECT_EQ(got, sext32(word_of(b, 0, 4))) << at;
                else if (a.cls == "s8")
                    EXPECT_EQ(low32(got), low32(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(b[0])))))
                        << at;
                else if (a.cls == "desc")
                    EXPECT_EQ(part == 0 ? got : low32(got), word_of(b, 8 * part, part == 0 ? 8 : 4)) << at;
                else
                    EXPECT_EQ(low32(got), word_of(b, 0, 4)) << at;
            } else {
                Loc from = caller.m.args[std::find(caller.index.begin(), caller.index.end(), i) - caller.index.begin()]
                               .locs[part];
                uint64_t w = input_word(in, from);
                bool half = a.cls == "i32" || a.cls == "u32" || (a.cls == "n" && narrow);
                EXPECT_EQ(half ? low32(got) : got, half ? low32(w) : w) << at;
            }
        }
    }
    if (bracket) {
        // The mode set before the call, the previous mode set back after it.
        int mi = static_cast<int>(cls.size()) - 1;
        Loc ml = caller.m.args.back().locs[0];
        uint64_t mode = cls[mi] == "&mode" ? word_of(held[mi], 0, 4) : input_word(in, ml);
        EXPECT_STREQ(axo_rec_log[0].name, "vmlSetMode") << ctx;
        EXPECT_EQ(low32(axo_rec_log[0].gpr[0]), low32(mode)) << ctx << " mode set";
        EXPECT_STREQ(axo_rec_log[2].name, "vmlSetMode") << ctx;
        EXPECT_EQ(low32(axo_rec_log[2].gpr[0]), low32(kSentinel)) << ctx << " mode restored";
        g_resolved_slots.insert("axo_slot_vmlSetMode");
    } else {
        EXPECT_EQ(out.rax, result_of(routine.m.result, kSentinel)) << ctx << " rax";
    }
    if (call) {
        EXPECT_NE(rec.ret, reinterpret_cast<uint64_t>(axo_ucall_ret)) << ctx;
        EXPECT_EQ(rec.rsp % 16, 8u) << ctx << " stack not aligned at the call";
    } else {
        EXPECT_EQ(rec.ret, reinterpret_cast<uint64_t>(axo_ucall_ret)) << ctx << " not a tail call";
        EXPECT_EQ(rec.rsp, out.rsp - 8) << ctx << " stack pointer moved";
    }
    // A width switch under LP64 writes a stack integer's low half in place
    // and keeps the upper half of the caller's word.
    if (narrow && !call)
        for (size_t j = 0; j < routine.index.size(); ++j) {
            int i = routine.index[j];
            Loc l = routine.m.args[j].locs[0];
            if (routine.m.args[j].cls != "n" || l.where != Where::Stack)
                continue;
            uint64_t low = cls[i][0] == '&' ? word_of(held[i], 0, 4) : low32(in.stack[l.index]);
            EXPECT_EQ(out.stack[l.index], (in.stack[l.index] & ~0xffffffffULL) | low)
                << ctx << " stack word " << l.index + 1 << " after the call";
        }
    // The caller's stack words beyond what the routine takes stay as they were.
    int taken = 0;
    for (const Arg &a : routine.m.args)
        for (Loc l : a.locs)
            if (!call && l.where == Where::Stack)
                taken = std::max(taken, l.index + 1);
    for (int k = taken; k < kStackWords; ++k)
        EXPECT_EQ(out.stack[k], in.stack[k]) << ctx << " caller's stack word " << k + 1 << " after the call";
}

// An unresolved adapter reads nothing: its addresses lead to a page that
// cannot be read.
void poison_references(const ManifestRow &r, UcallIn &in) {
    std::string sig = r.sig;
    auto cls = words_of(sig.substr(sig.find(':') + 1));
    View caller = view_of(sig, true);
    static uint8_t *none =
        static_cast<uint8_t *>(mmap(nullptr, sysconf(_SC_PAGESIZE), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    for (size_t j = 0; j < caller.index.size(); ++j)
        if (cls[caller.index[j]][0] == '&') {
            Loc l = caller.m.args[j].locs[0];
            (l.where == Where::Gpr ? in.gpr[l.index] : in.stack[l.index]) = reinterpret_cast<uint64_t>(none);
        }
}

// Readable values behind every by-reference argument.
void back_references(const ManifestRow &r, UcallIn &in) {
    std::string sig = r.sig;
    auto cls = words_of(sig.substr(sig.find(':') + 1));
    View caller = view_of(sig, true);
    for (size_t j = 0; j < caller.index.size(); ++j)
        if (cls[caller.index[j]][0] == '&') {
            Loc l = caller.m.args[j].locs[0];
            static const std::vector<uint8_t> zeros(16, 0);
            (l.where == Where::Gpr ? in.gpr[l.index] : in.stack[l.index]) =
                reinterpret_cast<uint64_t>(guarded(caller.index[j], zeros));
        }
}

int lookups_of(const std::string &name) {
    auto it = g_lookups.find(name);
    return it == g_lookups.end() ? 0 : it->second;
}

void *entry_point(void *lib, const char *name) {
    void *fn = dlsym(lib, name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
}

// Runs fn with the loader's messages kept off the test's own output.
void quiet_call(void *fn, const UcallIn &in, UcallOut &out) {
    fflush(stdout);
    int saved = dup(1);
    FILE *null = fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    axo_ucall(fn, &in, &out);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(null);
}

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, EveryEntryPoint) {
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    int checked = 0;
    for (const ManifestRow &r : kManifest) {
        if (r.family != GetParam() || std::string(r.kind) == "hand" || std::string(r.kind) == "data")
            continue;
        // This program defines that C entry itself (see Adapters below).
        if (strcmp(r.via, kInterposed) == 0)
            continue;
        ++checked;
        // Every name of the alias set is one address.
        auto names = split(r.names, ',');
        void *fn = entry_point(lib, names[0].c_str());
        if (fn == nullptr)
            continue;
        for (const auto &n : names)
            EXPECT_EQ(dlsym(lib, n.c_str()), fn) << n << " is not at " << names[0];

        if (mode() == "resolved") {
            bool shared = g_resolved_slots.count(r.slot) != 0;
            void *last = dlsym(lib, names.back().c_str());
            std::string kind = r.kind;
            bool cxx = kind == "adapter" || kind == "bracket" || kind == "switch";
            auto check = [&](void *f, const char *which) {
                if (cxx)
                    check_cxx_call(r, f, which, false);
                else
                    check_resolved_call(r, f, which);
            };
            g_lookups.clear();
            g_counting = true;
            check(fn, "first call");
            int first = lookups_of(r.lookup);
            check(last, "later call");
            if (cxx && strchr(r.sig, '?') != nullptr)
                check_cxx_call(r, last, "null optional addresses", true);
            g_counting = false;
            if (shared)
                EXPECT_EQ(first, 0) << names[0] << " does not share its slot";
            else
                EXPECT_GE(first, 1) << names[0] << " made no lookup";
            EXPECT_EQ(lookups_of(r.lookup), first) << names[0] << " looked up again";
            g_resolved_slots.insert(r.slot);
        } else {
            UcallIn in = make_input(r);
            // An adapter that hands on by name reads its values first; one
            // that resolves its own slot reads nothing when that fails.
            if (r.via[0] == '\0')
                poison_references(r, in);
            else
                back_references(r, in);
            UcallOut out;
            memset(&axo_rec, 0, sizeof axo_rec);
            g_handler_calls = 0;
            quiet_call(fn, in, out);
            EXPECT_EQ(axo_rec.count, 0u) << names[0];
            std::string policy = r.policy;
            EXPECT_EQ(g_handler_calls, policy == "silent" ? 1 : 2) << names[0] << " (" << policy << ")";
            EXPECT_EQ(g_handler_bad_status, 0);
            // A stub whose last act is the exit path returns what it returns.
            if (policy != "exit-last" || model_of(r.sig).result != "none") {
                uint8_t zero[16] = {};
                EXPECT_EQ(out.rax, 0u) << names[0];
                EXPECT_EQ(memcmp(out.xmm0, zero, 16), 0) << names[0];
            }
        }
    }
    EXPECT_GT(checked, 0);
}

std::vector<std::string> families() {
    std::set<std::string> f;
    for (const ManifestRow &r : kManifest)
        f.insert(r.family);
    return {f.begin(), f.end()};
}

INSTANTIATE_TEST_SUITE_P(Tables, Conformance, testing::ValuesIn(families()),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

const ManifestRow &row_named(const std::string &name) {
    for (const ManifestRow &r : kManifest)
        for (const auto &n : split(r.names, ','))
            if (n == name)
                return r;
    static const ManifestRow none{};
    ADD_FAILURE() << name << " is no entry point";
    return none;
}

// --- an application's own definition of a C entry -------------------------

// An adapter hands on to the C entry by its exported name, so this
// program's definition (the executable comes first in the symbol search)
// receives its calls.
int64_t g_interposed = -1;

TEST(Adapters, ReachAnApplicationsOwnDefinition) {
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    auto adapter = reinterpret_cast<int64_t (*)(const int64_t *)>(dlsym(lib, "AXO_SPARSE_ORDER"));
    ASSERT_NE(adapter, nullptr);
    int64_t handle = 0x1234567890ULL;
    g_interposed = -1;
    EXPECT_EQ(adapter(&handle), 42);
    EXPECT_EQ(g_interposed, static_cast<int64_t>(0x1234567890ULL));
}

// --- hand-written entries -------------------------------------------------

// A stream of one seed is made by the extended creation routine: the id cut
// to 32 bits, a count of 1, the address of an 8-byte copy of the seed.
TEST(Hand, NewStreamCallsTheExtendedForm) {
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : {"vslNewStream", "vslNewStream_64"}) {
        auto fn = reinterpret_cast<int64_t (*)(void *, uint64_t, uint64_t)>(dlsym(lib, name));
        ASSERT_NE(fn, nullptr) << name;
        memset(&axo_rec, 0, sizeof axo_rec);
        int64_t got = fn(reinterpret_cast<void *>(0x5000), (1ULL << 32) + 5, 0x1122334455667788ULL);
        if (mode() == "failure") {
            EXPECT_EQ(got, 0) << name;
            EXPECT_EQ(axo_rec.count, 0u) << name;
            continue;
        }
        ASSERT_EQ(axo_rec.count, 1u) << name;
        g_resolved_slots.insert("axo_slot_vslNewStreamEx");
        EXPECT_STREQ(axo_rec.name, "vslNewStreamEx") << name;
        EXPECT_EQ(got, static_cast<int64_t>(kSentinel)) << name;
        EXPECT_EQ(axo_rec.gpr[0], 0x5000u) << name;
        EXPECT_EQ(low32(axo_rec.gpr[1]), 5u) << name;
        EXPECT_EQ(low32(axo_rec.gpr[2]), 1u) << name;
        // the copy lived in the entry's frame while the routine ran
        EXPECT_NE(axo_rec.ret, reinterpret_cast<uint64_t>(axo_ucall_ret)) << name;
        EXPECT_LT(axo_rec.gpr[3] - axo_rec.rsp, 4096u) << name << " seed copy not on the stack";
    }
}

// ILP64 twins that share the C form's slot reach the routine of the C name
// (under an LP64 layer the LP64 routine); the others their own.
TEST(Lookups, TwinsSharingTheirSlot) {
    if (mode() != "resolved")
        GTEST_SKIP() << "resolved mode only";
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    const std::pair<const char *, const char *> cases[] = {{"vdRngRayleigh_64", "vdRngRayleigh"},
                                                           {"viRngBinomial_64", "viRngBinomial"},
                                                           {"vsRngCauchy_64", "vsRngCauchy_64"},
                                                           {"vslNewStreamEx_64", "vslNewStreamEx"}};
    for (const auto &c : cases) {
        void *fn = entry_point(lib, c.first);
        if (fn == nullptr)
            continue;
        UcallIn in = make_input(row_named(c.first));
        UcallOut out;
        memset(&axo_rec, 0, sizeof axo_rec);
        axo_ucall(fn, &in, &out);
        EXPECT_STREQ(axo_rec.name, c.second) << c.first;
        g_resolved_slots.insert(row_named(c.first).slot);
    }
}

// --- golden rows: exact words, written by hand per template ----------------

// Integer-class position: 1-6 the argument registers, 7 on the stack words.
struct Golden {
    const char *entry;
    int pos;
    uint64_t in;
    uint64_t want;       // what the routine receives there
    uint64_t want_after; // the caller's word after the call (stack positions)
};

constexpr uint64_t kJunk = 0xdeadbeef00000009ULL;
constexpr uint64_t kOnes = 0xffffffff80000001ULL;

const Golden kGolden[] = {
    // tail, one length in a register replaces the caller's own
    {"ILAUPLO", 2, kJunk, 1, 0},
    {"dlamch_", 2, kJunk, 1, 0},
    {"DGEMM_PACK_GET_SIZE", 5, kJunk, 1, 0},
    // tail, 32-bit by-value arguments of the compact forms
    {"AXO_DGEQRF_COMPACT", 1, kOnes, 0x80000001ULL, 0},
    {"AXO_DGEQRF_COMPACT", 10, kOnes, kOnes, kOnes},
    {"AXO_DPOTRF_COMPACT", 2, kOnes, 0x80000001ULL, 0},
    // tail, a stack char re-stored in the low half of its word
    {"LAPACKE_dgejsv", 7, 0x12345678abcdef80ULL, 0x12345678ffffff80ULL, 0x12345678ffffff80ULL},
    {"LAPACKE_dorcsd_work_64", 7, 0x12345678abcdef01ULL, 0x1234567800000001ULL, 0x1234567800000001ULL},
    {"LAPACKE_dlatms", 11, 0x00000000ffffff7fULL, 0x000000000000007fULL, 0x000000000000007fULL},
    {"LAPACKE_cgejsv_work_64", 7, 0x12345678abcdef80ULL, 0x12345678ffffff80ULL, 0x12345678ffffff80ULL},
    {"lapacke_zuncsd_", 7, 0xffffffff00000041ULL, 0xffffffff00000041ULL, 0xffffffff00000041ULL},
    {"LAPACKE_SLATMS_WORK", 11, 0x00000000000000ffULL, 0x00000000ffffffffULL, 0x00000000ffffffffULL},
    {"LAPACKE_cbbcsd_work", 29, kJunk, kJunk, kJunk},
    {"LAPACKE_zgeqrf", 1, kOnes, kOnes, 0},
    // tail, narrow scalars re-stored in the low half of their stack words
    {"cblas_hgemm", 7, 0x12345678abcdffffULL, 0x123456780000ffffULL, 0x123456780000ffffULL},
    {"CBLAS_HGEMM_64", 12, 0x12345678abcd8001ULL, 0x1234567800008001ULL, 0x1234567800008001ULL},
    {"cblas_gemm_s16s16s32", 10, 0x123456780000ffffULL, 0x12345678ffffffffULL, 0x12345678ffffffffULL},
    {"cblas_gemm_s8u8s32", 10, 0xabababab000000ffULL, 0xababababffffffffULL, 0xababababffffffffULL},
    {"cblas_gemm_s8u8s32_", 13, 0xabababab000000ffULL, 0xababababffffffffULL, 0xababababffffffffULL},
    {"axo_cblas_gemm_s8u8s32_omp_offload_lp64", 10, 0xabababab000000ffULL, 0xababababffffffffULL,
     0xababababffffffffULL},
    {"AXO_CBLAS_GEMM_S8U8S32_OMP_OFFLOAD_ILP64", 13, 0xababababffffffffULL, 0xabababab000000ffULL,
     0xabababab000000ffULL},
    {"axo_cblas_zaxpby_omp_offload_lp64", 8, kJunk, kJunk, kJunk},
    // tail, the offload argument after the routine's words
    {"axo_lapack_chegvx_omp_offload_ilp64_", 25, kJunk, kJunk, kJunk},
    {"axo_lapack_chegvx_omp_offload_ilp64_", 26, kJunk, kJunk, kJunk},
    {"axo_blas_zdotc_omp_offload_ilp64", 1, kJunk, kJunk, 0},
    {"axo_blas_zdotc_omp_offload_ilp64", 7, kJunk, kJunk, kJunk},
    // tail, a 32-bit value handed on with the upper half cleared
    {"vmlSetMode", 1, kOnes, 0x80000001ULL, 0},
    {"vmlSetErrStatus", 1, kOnes, 0x80000001ULL, 0},
    {"vmlSetErrorCallBack", 1, kOnes, kOnes, 0},
    // tail, the file forms: -1 appended, or the caller's length cut to 32 bits
    {"vslSaveStreamF", 3, kJunk, 0xffffffffULL, 0},
    {"VSLSAVESTREAMF_", 3, kOnes, 0x80000001ULL, 0},
    {"vslloadstreamf_", 3, kOnes, 0x80000001ULL, 0},
    // tail, the caller's lengths handed on in place
    {"axo_domatcopy_", 10, 0x0000000700000003ULL, 0x0000000700000003ULL, 0x0000000700000003ULL},
    {"xerbla_", 3, kJunk, kJunk, 0},
    // tail, the offload argument last and whole
    {"axo_cblas_dgemm_omp_offload_lp64", 13, kJunk, kJunk, kJunk},
    {"AXO_CBLAS_CGEMM_OMP_OFFLOAD_ILP64", 15, kJunk, kJunk, kJunk},
    // call, lengths on the stack after the copied words, each a whole word
    {"DGEBAL", 8, kJunk, kJunk, kJunk},
    {"DGEBAL", 9, kJunk, 1, kJunk},
    {"DDISNA", 7, kJunk, 1, kJunk},
    {"DGESVXX", 27, kJunk, kJunk, kJunk},
    {"DGESVXX", 30, kJunk, 1, kJunk},
    {"DPFTRF", 6, kJunk, 1, 0},
    {"DPFTRF", 7, kJunk, 1, kJunk},
    {"dgemm_", 14, kJunk, 1, kJunk},
    // call, the batch zero and nothing after it
    {"DGETRS_BATCH_STRIDED", 14, kJunk, 0, kJunk},
    {"DGEMM_BATCH", 16, kJunk, 0, kJunk},
    {"DGEMM_BATCH", 18, kJunk, 1, kJunk},
    {"SGELS_BATCH_STRIDED", 13, kJunk, 0, kJunk},
    // complex and single LAPACK: lengths in registers and after 26 copied words
    {"CLANGT", 6, kJunk, 1, 0},
    {"XERBLA_ARRAY", 4, kJunk, 1, 0},
    {"CLANHP", 6, kJunk, 1, 0},
    {"CLANHP", 7, kJunk, 1, kJunk},
    {"CUNCSD", 32, kJunk, kJunk, kJunk},
    {"CUNCSD", 33, kJunk, 1, kJunk},
    {"CUNCSD", 38, kJunk, 1, kJunk},
    // the caller's lengths sign-extended; 32-bit arguments of a compact form
    {"LSAMEN", 4, 0x12345678ffffffffULL, 0xffffffffffffffffULL, 0},
    {"LSAMEN_64", 5, 0xabcdef0100000003ULL, 3, 0},
    {"AXO_CPOTRF_COMPACT", 1, kOnes, 0x80000001ULL, 0},
    {"AXO_CPOTRF_COMPACT", 2, kOnes, 0x80000001ULL, 0},
    {"AXO_CPOTRF_COMPACT", 7, kOnes, kOnes, kOnes},
    {"AXO_CGEQRF_COMPACT", 10, kOnes, kOnes, kOnes},
    {"CHPTRF", 6, kJunk, 1, 0},
    {"CHPTRI", 7, kJunk, 1, kJunk},
    // call, the caller's lengths copied as 32 bits into whole words
    {"AXO_ZCSRMM", 16, 0xdeadbeef00000004ULL, 4, 0xdeadbeef00000004ULL},
    {"axo_zcsrmm_", 17, 0xffffffffffffffffULL, 0xffffffffULL, 0xffffffffffffffffULL},
    {"DSS_CREATE__", 2, kJunk, kJunk, 0},
    // a complex function's result address first, untouched; a character
    // function's result length with the upper half cleared
    {"ZLADIV", 1, kJunk, kJunk, 0},
    {"CHLA_TRANSTYPE", 2, kOnes, 0x80000001ULL, 0},
    {"chla_transtype_64_", 1, kJunk, kJunk, 0},
    // a sparse C entry hands its byte on as it came, but for the one that
    // widens it in the low half of its stack word
    {"axo_sparse_d_bsr_ntd_sv_ker", 1, 0xa100000100001000ULL, 0xa100000100001000ULL, 0},
    {"axo_sparse_z_bsr_ntd_sv_ker", 1, 0x00000000000000ffULL, 0x00000000000000ffULL, 0},
    {"axo_sparse_d_bsr_nt_sv_noopt", 12, 0x12345678abcdef80ULL, 0x12345678ffffff80ULL, 0x12345678ffffff80ULL},
    {"axo_sparse_s_bsr_nt_sv_noopt", 12, 0xffffffff0000017fULL, 0xffffffff0000007fULL, 0xffffffff0000007fULL},
};

// Adapters: the bytes behind one address (the other addresses lead to
// zeros), and the exact word the routine receives, in the LP64 layer.
struct GoldenRef {
    const char *entry;
    int pos_in;                 // integer position of the address
    std::vector<uint8_t> bytes; // empty: a null address
    int pos_out;                // integer position the routine reads
    uint64_t want, mask;
};

const GoldenRef kGoldenRef[] = {
    // a count of -1 read as 4 bytes and sign-extended
    {"VSCEIL_", 1, {0xff, 0xff, 0xff, 0xff}, 1, 0xffffffffffffffffULL, ~0ULL},
    {"vmsceili_", 3, {0xfe, 0xff, 0xff, 0xff}, 3, 0xfffffffffffffffeULL, ~0ULL},
    // the mode word and the status word: 4 bytes, by value
    {"VMLSETMODE_", 1, {0x78, 0x56, 0x34, 0x12}, 1, 0x12345678ULL, 0xffffffffULL},
    {"vmlseterrstatus_", 1, {0x01, 0x00, 0x00, 0x80}, 1, 0x80000001ULL, 0xffffffffULL},
    // a byte 0xff arrives as -1, in a register and in a stack word
    {"AXO_SPARSE_D_BSR_NTD_SV_KER", 1, {0xff}, 1, 0xffffffffULL, 0xffffffffULL},
    {"AXO_SPARSE_S_BSR_NTD_SV_KER", 1, {0xff}, 1, 0xffffffffULL, 0xffffffffULL},
    {"AXO_SPARSE_D_BSR_NT_SV_NOOPT", 13, {0xff}, 12, 0xffffffffULL, 0xffffffffULL},
    // data fitting: null optional addresses give 0, the counts 4 bytes
    {"dfsinterpolate1d_", 6, {}, 6, 0, 0xffffffffULL},
    {"DFDINTEGRATEEX1D_", 11, {}, 11, 0, 0xffffffffULL},
    {"dfsinterpolate1d_", 2, {0x05, 0x00, 0x00, 0x80}, 2, 0x80000005ULL, 0xffffffffULL},
};

TEST(Golden, AdapterWords) {
    if (full_mode() != "resolved")
        GTEST_SKIP() << "LP64 resolved mode only";
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const GoldenRef &g : kGoldenRef) {
        void *fn = entry_point(lib, g.entry);
        if (fn == nullptr)
            continue;
        const ManifestRow &r = row_named(g.entry);
        UcallIn in = make_input(r);
        back_references(r, in);
        uint64_t &word = g.pos_in <= 6 ? in.gpr[g.pos_in - 1] : in.stack[g.pos_in - 7];
        word = g.bytes.empty() ? 0 : reinterpret_cast<uint64_t>(guarded(40, g.bytes));
        UcallOut out;
        memset(&axo_rec, 0, sizeof axo_rec);
        memset(axo_rec_log, 0, sizeof axo_rec_log);
        axo_ucall(fn, &in, &out);
        const Rec &rec = std::string(r.kind) == "bracket" ? axo_rec_log[1] : axo_rec;
        std::string ctx = std::string(g.entry) + " position " + std::to_string(g.pos_out);
        ASSERT_GE(axo_rec.count, 1u) << ctx;
        uint64_t got = g.pos_out <= 6 ? rec.gpr[g.pos_out - 1] : rec.stack[g.pos_out - 7];
        EXPECT_EQ(got & g.mask, g.want) << ctx;
        g_resolved_slots.insert(r.slot);
    }
}

TEST(Golden, ExactWords) {
    if (mode() != "resolved")
        GTEST_SKIP() << "resolved mode only";
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const Golden &g : kGolden) {
        void *fn = entry_point(lib, g.entry);
        if (fn == nullptr)
            continue;
        UcallIn in = make_input(row_named(g.entry));
        (g.pos <= 6 ? in.gpr[g.pos - 1] : in.stack[g.pos - 7]) = g.in;
        UcallOut out;
        memset(&axo_rec, 0, sizeof axo_rec);
        axo_ucall(fn, &in, &out);
        std::string ctx = std::string(g.entry) + " position " + std::to_string(g.pos);
        ASSERT_EQ(axo_rec.count, 1u) << ctx;
        g_resolved_slots.insert(row_named(g.entry).slot);
        EXPECT_EQ(g.pos <= 6 ? axo_rec.gpr[g.pos - 1] : axo_rec.stack[g.pos - 7], g.want) << ctx;
        if (g.pos > 6) {
            EXPECT_EQ(out.stack[g.pos - 7], g.want_after) << ctx << " after the call";
        }
    }
}

// Unresolved, with an exit handler that returns: how often the handler
// runs, the resolver's run included.  The result is 0 in all of rax and
// xmm0, so also at 32 bits.
struct GoldenFailure {
    const char *entry;
    int handler_calls;
};

const GoldenFailure kGoldenFailure[] = {
    // distributed-memory stubs: no second run of the exit path
    {"DftiCommitDescriptorDM_internal", 1},
    {"dftifreedescriptordm_internal__", 1},
    {"DFTICOMMITDESCRIPTORDM_", 1},
    {"axo_cdft_DftiFreeDescriptorDM", 1},
    {"axo_cdft_DftiCreateDescriptorDMn_internal", 1},
    // the fixed-argument DFTI stubs run it once more
    {"DftiFreeDescriptor", 2},
    {"DFTI_FREE_DESCRIPTOR_EXTERNAL", 2},
    {"axo_dfti_compute_forward_c_omp_offload", 2},
    // sparse C entries and their adapters: once
    {"axo_sparse_d_bsr_ntd_sv_ker", 1},
    {"AXO_SPARSE_D_BSR_NTD_SV_KER", 1},
};

TEST(Golden, UnresolvedEndings) {
    if (mode() != "failure")
        GTEST_SKIP() << "failure mode only";
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const GoldenFailure &g : kGoldenFailure) {
        void *fn = entry_point(lib, g.entry);
        if (fn == nullptr)
            continue;
        UcallIn in = make_input(row_named(g.entry));
        back_references(row_named(g.entry), in);
        memset(in.xmm[0], 0x5a, sizeof in.xmm[0]);
        UcallOut out;
        memset(&axo_rec, 0, sizeof axo_rec);
        // Twice: the slot stays empty and the next call looks again.
        for (int round = 0; round < 2; ++round) {
            g_handler_calls = 0;
            quiet_call(fn, in, out);
            EXPECT_EQ(g_handler_calls, g.handler_calls) << g.entry << " round " << round;
            EXPECT_EQ(out.rax, 0u) << g.entry;
            uint8_t zero[16] = {};
            EXPECT_EQ(memcmp(out.xmm0, zero, 16), 0) << g.entry;
        }
        EXPECT_EQ(axo_rec.count, 0u) << g.entry;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int64_t axo_sparse_order(int64_t handle) {
    g_interposed = handle;
    return 42;
}

// Lookups by the library are counted here: the executable's dlsym comes
// first in the process's symbol search.
extern "C" __attribute__((visibility("default"))) void *dlsym(void *handle, const char *name) noexcept {
    using dlsym_t = void *(*)(void *, const char *);
    static dlsym_t real = reinterpret_cast<dlsym_t>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
    if (g_counting)
        ++g_lookups[name];
    return real(handle, name);
}
