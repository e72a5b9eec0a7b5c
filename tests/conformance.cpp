// Table-driven conformance of every entry point of every family.
//
// The library is opened from a temporary directory holding recording
// stand-in backends (AXO_CONF_MODE=resolved) or stand-ins that hold no
// routine (AXO_CONF_MODE=failure).  Every entry point of the generated
// manifest is called through the universal caller with chosen values in
// every argument register, xmm register and stack word, and what reached
// the routine (or the failure path) is checked against its row.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern "C" {
struct Rec {
    uint64_t count;
    const char *name;
    const char *lib;
    uint64_t gpr[7];
    uint64_t ret;
    uint64_t rsp;
    uint64_t stack[24];
    uint8_t xmm[8][16];
};
// Filled by the recording stand-ins.
__attribute__((visibility("default"))) Rec axo_rec;

struct UcallIn {
    uint64_t gpr[7];
    uint64_t pad;
    uint8_t xmm[8][16];
    uint64_t stack[24];
};
struct UcallOut {
    uint64_t rax, rdx;
    uint8_t xmm0[16], xmm1[16];
    uint64_t rsp;
    uint64_t stack[24];
};
void axo_ucall(void *fn, const UcallIn *in, UcallOut *out);
extern char axo_ucall_ret[];
}

namespace {

constexpr uint64_t kSentinel = 0x5eb71a7e0badf00dULL;
constexpr double kSentinelReal = 1234.5;

// Lookups made by the library, counted by name.
std::map<std::string, int> g_lookups;
bool g_counting = false;

struct Row {
    std::string family;
    std::vector<std::string> names;
    std::string lookup, resolver, policy, result, fwd;
    int args = -1, fargs = 0;
    std::vector<long> append, zext32, sext8;
    std::string slot, pre_store;
};

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, sep);)
        v.push_back(item);
    return v;
}

std::vector<long> numbers(const std::string &s) {
    std::vector<long> v;
    if (s != "-")
        for (auto &x : split(s, ','))
            v.push_back(std::stol(x));
    return v;
}

std::vector<Row> load_manifest() {
    std::vector<Row> rows;
    std::ifstream f(AXO_GEN_DIR "/manifest.tsv");
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        auto c = split(line, '\t');
        Row r;
        r.family = c[0];
        r.names = split(c[1], ',');
        r.lookup = c[2];
        r.resolver = c[3];
        r.policy = c[4];
        r.result = c[5];
        r.fwd = c[6];
        r.args = std::stoi(c[7]);
        r.fargs = std::stoi(c[8]);
        r.append = numbers(c[9]);
        r.zext32 = numbers(c[10]);
        r.sext8 = numbers(c[11]);
        r.slot = c[12];
        r.pre_store = c[13];
        rows.push_back(r);
    }
    return rows;
}

const std::vector<Row> &manifest() {
    static std::vector<Row> rows = load_manifest();
    return rows;
}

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

std::string expected_library(const Row &r) {
    if (r.resolver == "sycl")
        return "libaxo_sycl.so.3";
    if (r.resolver == "cdft" || r.resolver == "cdft_core")
        return "libaxo_cdft_core.so.2";
    return full_mode() == "resolved-gf-ilp64" ? "libaxo_gf_ilp64.so.2" : "libaxo_vexil_lp64.so.2";
}

bool contains(const std::vector<long> &v, long x) {
    for (long y : v)
        if (y == x)
            return true;
    return false;
}

// What the routine should see at integer position p for an input word w.
uint64_t as_received(const Row &r, int p, uint64_t w) {
    if (contains(r.zext32, p))
        return w & 0xffffffffULL;
    if (contains(r.sext8, p))
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(w & 0xff)));
    return w;
}

UcallIn make_input(const Row &r, void (*handler)(int)) {
    UcallIn in;
    memset(&in, 0, sizeof in);
    for (int i = 0; i < 7; ++i)
        in.gpr[i] = 0xa1b2c3d400000080ULL + (static_cast<uint64_t>(i + 1) << 36) + (i + 1) * 0x10100ULL;
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 16; ++b)
            in.xmm[k][b] = static_cast<uint8_t>(0x40 + 16 * k + b);
    for (int k = 0; k < 24; ++k)
        in.stack[k] = 0x5e00000000000081ULL + (static_cast<uint64_t>(k + 1) << 40) + k * 0x1010ULL;
    if (!r.pre_store.empty() && r.pre_store != "-")
        in.gpr[0] = reinterpret_cast<uint64_t>(handler);
    return in;
}

// Calls fn once and checks what reached the recording routine.
void check_resolved_call(const Row &r, void *fn, const char *which) {
    UcallIn in = make_input(r, counting_handler);
    UcallOut out;
    memset(&axo_rec, 0, sizeof axo_rec);
    axo_ucall(fn, &in, &out);
    std::string ctx = r.names[0] + " (" + which + ")";

    ASSERT_EQ(axo_rec.count, 1u) << ctx << ": routine not reached";
    EXPECT_STREQ(axo_rec.name, r.lookup.c_str()) << ctx;
    EXPECT_EQ(std::string(axo_rec.lib), expected_library(r)) << ctx;

    // Visible arguments in registers, and the appended values after them.
    int visible = r.args < 0 ? 6 : r.args;
    for (int p = 1; p <= 6; ++p) {
        int k = p - visible - 1;
        if (p <= visible)
            EXPECT_EQ(axo_rec.gpr[p - 1], as_received(r, p, in.gpr[p - 1])) << ctx << " position " << p;
        else if (k >= 0 && k < static_cast<int>(r.append.size()))
            EXPECT_EQ(axo_rec.gpr[p - 1], static_cast<uint64_t>(r.append[k])) << ctx << " appended at " << p;
        else if (r.fwd == "tail")
            EXPECT_EQ(axo_rec.gpr[p - 1], in.gpr[p - 1]) << ctx << " untouched register " << p;
    }
    // Stack positions.
    int known = r.args < 0 ? 6 + 24 : r.args;
    for (int p = 7; p < 7 + 24; ++p) {
        int k = p - known - 1;
        uint64_t got = axo_rec.stack[p - 7];
        if (p <= known)
            EXPECT_EQ(got, as_received(r, p, in.stack[p - 7])) << ctx << " position " << p;
        else if (k >= 0 && k < static_cast<int>(r.append.size()))
            EXPECT_EQ(got, static_cast<uint64_t>(r.append[k])) << ctx << " appended at " << p;
        else if (r.fwd == "tail")
            EXPECT_EQ(got, in.stack[p - 7]) << ctx << " caller's stack word " << p;
    }
    // Floating registers reach the routine untouched, rax too for a tail jump.
    EXPECT_EQ(memcmp(axo_rec.xmm, in.xmm, sizeof in.xmm), 0) << ctx << " xmm registers";
    if (r.fwd == "tail")
        EXPECT_EQ(axo_rec.gpr[6], in.gpr[6]) << ctx << " rax";

    if (r.fwd == "tail") {
        EXPECT_EQ(axo_rec.ret, reinterpret_cast<uint64_t>(axo_ucall_ret)) << ctx << " not a tail jump";
        EXPECT_EQ(axo_rec.rsp, out.rsp - 8) << ctx << " stack pointer moved";
    } else {
        EXPECT_NE(axo_rec.ret, reinterpret_cast<uint64_t>(axo_ucall_ret)) << ctx;
        EXPECT_EQ(axo_rec.rsp % 16, 8u) << ctx << " stack not aligned at the call";
    }
    // The result comes back untouched.
    double x0, x1;
    memcpy(&x0, out.xmm0, 8);
    memcpy(&x1, out.xmm1, 8);
    EXPECT_EQ(out.rax, kSentinel) << ctx;
    EXPECT_EQ(out.rdx, kSentinel) << ctx;
    EXPECT_EQ(x0, kSentinelReal) << ctx;
    EXPECT_EQ(x1, kSentinelReal) << ctx;
    // The caller's stack area is as it was, but for words rewritten in place.
    for (int p = 7; p < 7 + 24; ++p)
        EXPECT_EQ(out.stack[p - 7], contains(r.sext8, p) ? as_received(r, p, in.stack[p - 7]) : in.stack[p - 7])
            << ctx << " caller's stack word " << p << " after the call";
}

int lookups_of(const std::string &name) {
    auto it = g_lookups.find(name);
    return it == g_lookups.end() ? 0 : it->second;
}

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, EveryEntryPoint) {
    void *lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<std::string> resolved_slots;
    int checked = 0;
    for (const Row &r : manifest()) {
        if (r.family != GetParam())
            continue;
        ++checked;
        // Every name of the alias set is one address.
        void *fn = dlsym(lib, r.names[0].c_str());
        ASSERT_NE(fn, nullptr) << r.names[0];
        for (const auto &n : r.names)
            EXPECT_EQ(dlsym(lib, n.c_str()), fn) << n << " is not at " << r.names[0];

        if (mode() == "resolved") {
            bool shared = r.slot != "-" && resolved_slots.count(r.slot) != 0;
            void *last = dlsym(lib, r.names.back().c_str());
            g_lookups.clear();
            g_counting = true;
            check_resolved_call(r, fn, "first call");
            int first = lookups_of(r.lookup);
            check_resolved_call(r, last, "later call");
            g_counting = false;
            if (shared)
                EXPECT_EQ(first, 0) << r.names[0] << " does not share its slot";
            else
                EXPECT_GE(first, 1) << r.names[0] << " made no lookup";
            EXPECT_EQ(lookups_of(r.lookup), first) << r.names[0] << " looked up again";
            if (r.slot != "-")
                resolved_slots.insert(r.slot);
        } else {
            UcallIn in = make_input(r, counting_handler);
            UcallOut out;
            memset(&axo_rec, 0, sizeof axo_rec);
            // Keep the loader's messages off the test's own output.
            fflush(stdout);
            int saved = dup(1);
            FILE *null = fopen("/dev/null", "w");
            dup2(fileno(null), 1);
            g_handler_calls = 0;
            axo_ucall(fn, &in, &out);
            fflush(stdout);
            dup2(saved, 1);
            close(saved);
            fclose(null);
            EXPECT_EQ(axo_rec.count, 0u) << r.names[0];
            EXPECT_EQ(g_handler_calls, r.policy == "exit" ? 2 : 1) << r.names[0] << " (" << r.policy << ")";
            EXPECT_EQ(g_handler_bad_status, 0);
            uint8_t zero[16] = {};
            EXPECT_EQ(out.rax, 0u) << r.names[0];
            EXPECT_EQ(memcmp(out.xmm0, zero, 8), 0) << r.names[0];
        }
    }
    EXPECT_GT(checked, 0);
}

std::vector<std::string> families() {
    std::set<std::string> f;
    for (const Row &r : manifest())
        f.insert(r.family);
    return {f.begin(), f.end()};
}

INSTANTIATE_TEST_SUITE_P(Tables, Conformance, testing::ValuesIn(families()),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

} // namespace

// Lookups by the library are counted here: the executable's dlsym comes
// first in the process's symbol search.
extern "C" __attribute__((visibility("default"))) void *dlsym(void *handle, const char *name) noexcept {
    using dlsym_t = void *(*)(void *, const char *);
    static dlsym_t real = reinterpret_cast<dlsym_t>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
    if (g_counting && name != nullptr)
        ++g_lookups[name];
    return real(handle, name);
}
