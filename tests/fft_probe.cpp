// The Fourier transform family's own code as an application meets it: the
// variadic DFTI forwarders, the typed allocation functions, the exported
// objects and the plan record.  process_fft.cpp runs this program in a
// directory laid out with the library and stand-in backends and picks the
// suite with --gtest_filter:
//   Present.*    every routine present (recording stand-ins)
//   Missing.*    no routine present, a returning exit handler
//   Untouched.*  a fresh process, where nothing may load the backend
// Like an application, the program defines fftw_malloc, fftw_free and
// DftiFreeDescriptor itself (exported with -rdynamic), so the library's
// calls to those names end here; a call that reaches a recording routine
// is answered by axo_rec_answer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recorder.h"

extern "C" {
// Default visibility keeps these names in the program's dynamic symbol table even under a
// hidden-by-default build, so that lookups made from the shared objects can bind to the
// definitions here.
__attribute__((visibility("default"))) Rec axo_rec;
__attribute__((visibility("default"))) uint64_t axo_rec_answer(const Rec *r);
__attribute__((visibility("default"))) void *fftw_malloc(uint64_t n);
__attribute__((visibility("default"))) void fftw_free(void *p);
__attribute__((visibility("default"))) int64_t DftiFreeDescriptor(void *handle);

// The library's.
int64_t DftiCreateDescriptor(void *, int32_t, int32_t, int64_t, ...);
// The _1d forms have no dimension parameter, so whatever follows the second int32_t is already
// variadic. The _md forms do have one but take a single int32_t. This is why the tests expect the
// same value in a different register for each form.
int64_t DftiCreateDescriptor_s_1d(void *, int32_t, ...);
int64_t DftiCreateDescriptor_d_1d(void *, int32_t, ...);
int64_t DftiCreateDescriptor_s_md(void *, int32_t, int64_t, ...);
int64_t DftiCreateDescriptor_d_md(void *, int32_t, int64_t, ...);
int64_t DftiComputeForward(void *, void *, ...);
int64_t DftiComputeBackward(void *, void *, ...);
int64_t axo_DftiComputeForward_omp_offload(void *, void *, ...);
int64_t axo_DftiComputeBackward_omp_offload(void *, void *, ...);
int64_t DftiSetValue(void *, int32_t, ...);
int64_t DftiGetValue(void *, int32_t, ...);
int64_t DftiCreateDescriptorDM(uint64_t, void *, int32_t, int32_t, int64_t, ...);
int64_t DftiComputeForwardDM(void *, void *, ...);
int64_t DftiComputeBackwardDM(void *, void *, ...);
int64_t DftiSetValueDM(void *, int32_t, ...);
int64_t DftiGetValueDM(void *, int32_t, ...);
void *fftw_alloc_complex(uint64_t);
void *fftw_alloc_real(uint64_t);
void *fftwf_alloc_complex(uint64_t);
void *fftwf_alloc_real(uint64_t);
void AXO_SET_EXIT_HANDLER(void (*)(int));
// Declared as raw bytes, so the tests read fields by offset through at<T>. It is not const because
// one test stores a new alignment at offset 32.
extern unsigned char fftw3_axo[40];
extern const char fftw_version[37], fftwf_version[37];
extern const char fftw_cc[1], fftwf_cc[1], fftw_codelet_optim[1], fftwf_codelet_optim[1];
}

namespace {

// One call as a routine, the program's own functions or the descriptor's
// operation saw it.
struct Call {
    std::string name, lib;
    // The first six integer argument registers in order. Entries made by note fill three of them
    // and leave the others zero.
    uint64_t a[6];
    uint8_t al; // vector registers a variadic call announced
    double x0;
};
// One log shared by the recording routines and the program's own functions, in call order, so a
// test can assert the order across both. It only grows, hence the clear() before each case that
// counts calls.
std::vector<Call> g_calls;

// Logs a call that did not come through a recording routine: lib stays empty and al and x0 stay
// zero. The "app " prefix used by the callers keeps these names apart from a library routine of
// the same name.
void note(const char *name, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0) {
    g_calls.push_back({name, "", {a0, a1, a2, 0, 0, 0}, 0, 0});
}

// The upper half is non-zero, so a result cut to 32 bits can be told from one passed on whole. Bit
// 31 is clear, so sign extension of the low half gives the positive kHostAnswer.
constexpr uint64_t kAnswer = 0x5eb71a7e0badf00dULL; // what a routine returns unless told
constexpr int64_t kHostAnswer = 0x0badf00d;         // its low 32 bits, sign-extended
// Overrides by routine name. A name without an entry gets kAnswer, so clearing the map restores
// the default for every routine.
std::map<std::string, uint64_t> g_answer;
// What the placement query stores through its third argument.
size_t g_store_bytes = 0;
// Its lowest g_store_bytes bytes are what gets stored on a little-endian machine: with 4 the low
// half, with 8 the whole word, and with 0 nothing is written.
uint64_t g_store = 0;

uint64_t u(const void *p) { return reinterpret_cast<uint64_t>(p); }
// An int32_t argument defines only the low half of its register. The upper half is unspecified by
// the calling convention, so such arguments are compared through this mask.
uint64_t low32(uint64_t w) { return w & 0xffffffffULL; }

// Values handed to the entries; kJunk always follows what an entry may read.
void *const H = reinterpret_cast<void *>(0x7100000000000010ULL);
// These are made-up addresses, each with a different top byte, so a swapped argument shows in the
// failure message. Nothing on the tested paths may dereference them.
void *const IN = reinterpret_cast<void *>(0x7200000000000020ULL);
void *const P2 = reinterpret_cast<void *>(0x7300000000000030ULL);
void *const P3 = reinterpret_cast<void *>(0x7400000000000040ULL);
void *const P4 = reinterpret_cast<void *>(0x7500000000000050ULL);
void *const OUT = reinterpret_cast<void *>(0x7600000000000060ULL);
// The top bit is set and the upper half non-zero, so passing this through a 32-bit or
// sign-extended slot would change it. V serves the same end: read as an int it shrinks to
// 0x12345678.
constexpr uint64_t OFF = 0x8000000000000077ULL;
constexpr uint64_t V = 0xfeedface12345678ULL;
constexpr uint64_t kJunk = 0x0ddba11deadbeef1ULL;
// COMM is what the caller passes and CONVERTED is what convert returns, so seeing CONVERTED in the
// backend's first register proves that the conversion took place.
constexpr uint64_t COMM = 0x00c0ffee0000c033ULL;
constexpr uint64_t CONVERTED = 0x1c0ffee00000c044ULL;

} // namespace

// Turns one recorded register set into a Call and supplies the return value. Slot 6 of gpr carries
// the al count, not an argument, so it goes into its own field.
extern "C" uint64_t axo_rec_answer(const Rec *r) {
    Call c{r->name, r->lib, {}, static_cast<uint8_t>(r->gpr[6]), 0};
    // The size is that of the six-word destination, so the copy stops before the al slot.
    memcpy(c.a, r->gpr, sizeof c.a);
    memcpy(&c.x0, r->xmm[0], sizeof c.x0);
    g_calls.push_back(c);
    // The only place where a recorded routine writes to memory. SetUp leaves g_store_bytes at 0,
    // so tests that pass a four-byte output variable to this query are not written past its end.
    if (c.name == "axo_cdft_DftiGetValueDM" && g_store_bytes != 0)
        memcpy(reinterpret_cast<void *>(r->gpr[2]), &g_store, g_store_bytes);
    auto it = g_answer.find(c.name);
    return it != g_answer.end() ? it->second : kAnswer;
}

// --- the application's own allocator and descriptor release ----------------

namespace {
// Twelve words, 96 bytes, which is the size the plan-record constructor asks for. There is just
// this one block, so a second allocation would hand out the same storage.
uint64_t g_block[12];
bool g_malloc_fails = false;
constexpr uint64_t kLeft = 0xa5a5a5a5a5a5a500ULL; // what the allocator leaves in word k: kLeft + k
} // namespace

// The size is only logged, never used, and the call is logged before the failure check so that a
// failed request is seen too. Filling the block with a different value per word lets a test tell
// words the constructor wrote from words it left alone.
extern "C" void *fftw_malloc(uint64_t n) {
    note("app fftw_malloc", n);
    if (g_malloc_fails)
        return nullptr;
    for (int k = 0; k < 12; ++k)
        g_block[k] = kLeft + k;
    return g_block;
}
// Releases nothing, so the block can still be inspected after the destructor has passed it here.
extern "C" void fftw_free(void *p) { note("app fftw_free", u(p)); }
extern "C" int64_t DftiFreeDescriptor(void *handle) {
    note("app DftiFreeDescriptor", u(handle));
    return 0xbad; // a failure, which the destructor does not look at
}

namespace {

// --- a backend descriptor with the fields the forwarders read ----------------

int32_t operation(void *desc, void *scratch, int32_t param) {
    // The parameter is widened as unsigned, so a negative one would be logged without sign bits in
    // the upper half. The 0x77 returned below must never surface: the tests expect the backend
    // query's answer instead.
    note("operation", u(desc), u(scratch), static_cast<uint32_t>(param));
    return 0x77;
}
// Only slot 9 is filled, so a forwarder that picked another slot would call through a null
// pointer.
void *g_operations[16] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void *>(&operation)};

// A zeroed 800-byte image in which only the fields the forwarders look at are set, by byte offset.
// The word at 772 stays zero unless a test sets it, which makes query 28 answer 52.
struct Descriptor {
    alignas(16) unsigned char b[800] = {};
    // The argument is the data count at offset 48, which decides how many pointers the compute
    // calls read.
    explicit Descriptor(int32_t count = 1) {
        put(48, count);
        // Stored little-endian, the four bytes are 'D', 'F', 'T' and zero. All four are compared:
        // the tests change only the last byte and expect the descriptor to be refused.
        put(56, 0x544644u);
        put(152, static_cast<void *>(g_operations));
        // The value that query 17 must return without calling the backend.
        put(244, 0x1234567);
    }
    // The type of v sets how many bytes are written, so 0u fills four and a pointer eight. The
    // offset is not checked against the 800 bytes.
    template <class T> void put(int at, T v) { memcpy(b + at, &v, sizeof v); }
    operator void *() { return b; }
};

// The one call made, by name (a failure if there is not exactly one).
Call only(const std::string &name) {
    std::vector<Call> hits;
    for (const Call &c : g_calls)
        if (c.name == name)
            hits.push_back(c);
    EXPECT_EQ(hits.size(), 1u) << name;
    return hits.empty() ? Call{} : hits[0];
}

// Every name is followed by a space, the last one too, so expected strings end in a space and an
// empty log gives "".
std::string names() {
    std::string s;
    for (const Call &c : g_calls)
        s += c.name + " ";
    return s;
}

// Resets the state shared by the tests, so that they do not depend on their order. g_store is left
// alone because a g_store_bytes of 0 disables it, and fftw3_axo is not reset either, so a test
// that changes it must put it back.
class Present : public testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_answer.clear();
        g_store_bytes = 0;
        g_malloc_fails = false;
    }
};

// --- DFTI constructors --------------------------------------------------------

TEST_F(Present, ConstructorsCheckHandleThenDimension) {
    // Different values for the two int32_t arguments, so exchanging them would be noticed.
    constexpr int32_t kPrec = 0x23, kDom = 0x2b;
    struct Case {
        const char *entry;
        void *handle;
        int64_t dim;
        int64_t want; // kHostAnswer: the routine was called
    };
    const int64_t call = kHostAnswer;
    // The dimension is judged by its low 32 bits and must lie in 1 to 7. For example
    // 0x7fffffff00000003 counts as 3 and passes, while 0x7fffffff00000000 counts as 0 and gives 2.
    // A null handle gives 3 whatever the dimension is.
    const Case cases[] = {
        {"DftiCreateDescriptor", nullptr, 0, 3}, // the handle before the dimension
        {"DftiCreateDescriptor", H, 0, 2},
        {"DftiCreateDescriptor", H, 8, 2},
        {"DftiCreateDescriptor", H, -1, 2},
        {"DftiCreateDescriptor", H, 0x7fffffff00000000LL, 2}, // low 32 bits 0
        {"DftiCreateDescriptor", H, 1, call},
        {"DftiCreateDescriptor", H, 7, call},
        {"DftiCreateDescriptor", H, 0x7fffffff00000003LL, call}, // handed on whole
        {"DftiCreateDescriptor_s_1d", nullptr, 0, 3},
        {"DftiCreateDescriptor_s_1d", H, 0, call}, // no dimension to check
        {"DftiCreateDescriptor_d_1d", H, 0, call},
        {"DftiCreateDescriptor_s_md", nullptr, 3, 3},
        {"DftiCreateDescriptor_s_md", H, 0, 2},
        {"DftiCreateDescriptor_d_md", H, 8, 2},
        {"DftiCreateDescriptor_s_md", H, 5, call},
        {"DftiCreateDescriptor_d_md", H, 0x0abc000000000002LL, call},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        std::string e = c.entry;
        // The form is told by the last three characters. The general name ends in "tor" and so
        // matches neither.
        bool md = e.size() > 3 && e.substr(e.size() - 3) == "_md",
             one = e.size() > 3 && e.substr(e.size() - 3) == "_1d";
        // Only the general form takes kPrec, the others have it in their name. Each call ends in V
        // and then kJunk, so V marks the last argument that is checked.
        int64_t r = !md && !one                        ? DftiCreateDescriptor(c.handle, kPrec, kDom, c.dim, V, kJunk)
                    : e == "DftiCreateDescriptor_s_1d" ? DftiCreateDescriptor_s_1d(c.handle, kDom, V, kJunk)
                    : e == "DftiCreateDescriptor_d_1d" ? DftiCreateDescriptor_d_1d(c.handle, kDom, V, kJunk)
                    : e == "DftiCreateDescriptor_s_md" ? DftiCreateDescriptor_s_md(c.handle, kDom, c.dim, V, kJunk)
                                                       : DftiCreateDescriptor_d_md(c.handle, kDom, c.dim, V, kJunk);
        std::string ctx = e + " dim " + std::to_string(c.dim);
        EXPECT_EQ(r, c.want) << ctx;
        // A refused call must not reach the backend at all, so the log has to be empty.
        if (c.want != call) {
            EXPECT_TRUE(g_calls.empty()) << ctx << ": " << names();
            continue;
        }
        Call k = only(e);
        EXPECT_EQ(k.lib, "libaxo_vexil_lp64.so.2") << ctx;
        EXPECT_EQ(k.a[0], u(c.handle)) << ctx;
        // V sits one register further on for each fixed argument: a[2] in the _1d forms, a[3] in
        // the _md forms and a[4] in the general one. Dimensions are compared as whole 64-bit
        // words, the int32_t arguments by their low half.
        if (one) {
            EXPECT_EQ(low32(k.a[1]), uint64_t(kDom)) << ctx;
            EXPECT_EQ(k.a[2], V) << ctx;
        } else if (md) {
            EXPECT_EQ(low32(k.a[1]), uint64_t(kDom)) << ctx;
            EXPECT_EQ(k.a[2], uint64_t(c.dim)) << ctx;
            EXPECT_EQ(k.a[3], V) << ctx;
        } else {
            EXPECT_EQ(low32(k.a[1]), uint64_t(kPrec)) << ctx;
            EXPECT_EQ(low32(k.a[2]), uint64_t(kDom)) << ctx;
            EXPECT_EQ(k.a[3], uint64_t(c.dim)) << ctx;
            EXPECT_EQ(k.a[4], V) << ctx;
        }
    }
}

// --- compute --------------------------------------------------------------------

TEST_F(Present, HostComputeHandsOnPointersByTheDataCount) {
    for (bool forward : {true, false}) {
        const char *name = forward ? "DftiComputeForward" : "DftiComputeBackward";
        g_calls.clear();
        // A null descriptor is refused with 5 before any backend call, since there is no data
        // count to read.
        EXPECT_EQ((forward ? DftiComputeForward : DftiComputeBackward)(nullptr, IN, P2, P3, P4, kJunk), 5);
        EXPECT_TRUE(g_calls.empty()) << names();
        // Unlike the offload forms, the host forwarders refuse no count: -3, 0 and 9 still reach
        // the routine.
        for (int32_t count : {-3, 0, 1, 2, 3, 4, 9}) {
            g_calls.clear();
            Descriptor d(count);
            int64_t r = (forward ? DftiComputeForward : DftiComputeBackward)(d, IN, P2, P3, P4, kJunk);
            std::string ctx = std::string(name) + " count " + std::to_string(count);
            EXPECT_EQ(r, kHostAnswer) << ctx;
            Call k = only(name);
            EXPECT_EQ(k.a[0], u(d.b)) << ctx;
            EXPECT_EQ(k.a[1], u(IN)) << ctx;
            void *const more[] = {P2, P3, P4};
            // Checks only the pointers the count calls for. With count 3, j = 0 and 1 pass the
            // test and cover P2 and P3, and j = 2 stops because 3 < 3 is false. With count 1 or
            // less, the registers after IN may hold anything.
            for (int j = 0; j < 3 && j + 1 < count; ++j)
                EXPECT_EQ(k.a[2 + j], u(more[j])) << ctx << " pointer " << j + 2;
        }
    }
}

TEST_F(Present, OffloadComputeTestsEachPointerAndPlacesTheOffloadArgument) {
    struct Case {
        int32_t count;
        void *first;
        std::vector<uint64_t> va;   // the variable arguments passed
        int64_t want;               // 0: a call with args
        std::vector<uint64_t> args; // after the descriptor
    };
    // Counts 1, 2 and 4 are accepted, and the offload argument comes directly after that many
    // pointers. With count 3 a null pointer gives 3 but valid pointers give 5, so the pointers are
    // looked at before the count is refused. Count 4 fills all six registers: descriptor, four
    // pointers, OFF.
    const std::vector<Case> cases = {
        {1, IN, {OFF, kJunk}, 0, {u(IN), OFF}},
        {1, nullptr, {OFF, kJunk}, 0, {0, OFF}}, // the first pointer is never tested
        {2, IN, {u(P2), OFF, kJunk}, 0, {u(IN), u(P2), OFF}},
        {2, IN, {0, OFF, kJunk}, 3, {}},
        {3, IN, {u(P2), u(P3), OFF, kJunk}, 5, {}},
        {3, IN, {u(P2), 0, OFF, kJunk}, 3, {}},
        {3, IN, {0, u(P3), OFF, kJunk}, 3, {}},
        {4, IN, {u(P2), u(P3), u(P4), OFF, kJunk}, 0, {u(IN), u(P2), u(P3), u(P4), OFF}},
        {4, IN, {u(P2), u(P3), 0, OFF, kJunk}, 3, {}},
        {9, IN, {u(P2), u(P3), u(P4), OFF, kJunk}, 5, {}},
        {0, IN, {OFF, kJunk}, 5, {}},
        {-1, IN, {OFF, kJunk}, 5, {}},
    };
    for (bool forward : {true, false}) {
        // The function pointer keeps its variadic type, so a call through it passes the arguments
        // just as a direct call would.
        auto entry = forward ? axo_DftiComputeForward_omp_offload : axo_DftiComputeBackward_omp_offload;
        std::string name = forward ? "axo_DftiComputeForward_omp_offload" : "axo_DftiComputeBackward_omp_offload";
        g_calls.clear();
        EXPECT_EQ(entry(nullptr, IN, OFF), 5) << name;
        for (const Case &c : cases) {
            g_calls.clear();
            Descriptor d(c.count);
            std::vector<uint64_t> va = c.va;
            // Pads the list so that one call expression serves all cases, and an entry that reads
            // too far picks up kJunk.
            va.resize(6, kJunk);
            int64_t r = entry(d, c.first, va[0], va[1], va[2], va[3], va[4], va[5]);
            std::string ctx = name + " count " + std::to_string(c.count);
            if (c.want != 0) {
                EXPECT_EQ(r, c.want) << ctx;
                EXPECT_TRUE(g_calls.empty()) << ctx << ": " << names();
                continue;
            }
            EXPECT_EQ(uint64_t(r), kAnswer) << ctx << ": the full result";
            Call k = only(name);
            EXPECT_EQ(k.lib, "libaxo_sycl.so.3") << ctx;
            EXPECT_EQ(k.a[0], u(d.b)) << ctx;
            for (size_t j = 0; j < c.args.size(); ++j)
                EXPECT_EQ(k.a[1 + j], c.args[j]) << ctx << " argument " << j + 2;
        }
    }
}

TEST_F(Present, HostResultsAreTheLow32BitsSignExtended) {
    Descriptor d(1);
    int32_t out = 0;
    // The upper half is dropped and bit 31 then decides the sign: 0x12345678ffffffff becomes -1,
    // and 0x000000017fffffff stays positive at 0x7fffffff.
    const std::pair<uint64_t, int64_t> results[] = {
        {0xabcd000000000005ULL, 5}, {0x12345678ffffffffULL, -1}, {0x000000017fffffffULL, 0x7fffffff}};
    for (auto [routine, want] : results) {
        for (const char *n : {"DftiCreateDescriptor", "DftiComputeForward", "DftiSetValue", "DftiGetValue"})
            g_answer[n] = routine;
        // The arguments are ones that pass all checks, such as dimension 1 and parameter 0, so
        // that each result comes from the routine and not from an early refusal.
        EXPECT_EQ(DftiCreateDescriptor(H, 0, 0, 1, V), want);
        EXPECT_EQ(DftiComputeForward(d, IN), want);
        EXPECT_EQ(DftiSetValue(d, 0, 1), want);
        EXPECT_EQ(DftiGetValue(d, 0, &out), want);
    }
}

// --- set and query --------------------------------------------------------------

const std::set<int> kSetInt = {0, 3, 8, 9, 10, 11, 17, 18, 19, 21, 22, 28};
// These values travel as full 64-bit words. The three sets do not overlap, and an id in none of
// them, such as 2, 6, 16 or 23 to 25, is refused with 3.
const std::set<int> kSetEight = {1, 7, 12, 13, 14, 15, 20, 26, 27};
const std::set<int> kSetDouble = {4, 5};

TEST_F(Present, SetValueReadsTheValueByTheParameterKind) {
    Descriptor d;
    // The range runs past both ends of the known ids, so negative and too large parameters are
    // covered as well.
    for (int p = -2; p <= 30; ++p) {
        g_calls.clear();
        // The value in every place a kind could read it from: V in the first
        // integer place, 2.5 in the first vector place.
        int64_t r = DftiSetValue(d, p, V, 2.5, kJunk);
        std::string ctx = "parameter " + std::to_string(p);
        bool i32 = kSetInt.count(p), eight = kSetEight.count(p), dbl = kSetDouble.count(p);
        if (!i32 && !eight && !dbl) {
            EXPECT_EQ(r, 3) << ctx;
            EXPECT_TRUE(g_calls.empty()) << ctx << ": " << names();
            continue;
        }
        EXPECT_EQ(r, kHostAnswer) << ctx;
        Call k = only("DftiSetValue");
        EXPECT_EQ(k.a[0], u(d.b)) << ctx;
        EXPECT_EQ(low32(k.a[1]), uint64_t(p)) << ctx;
        // The test's own call always passes a double, yet the recorded count must be 0 for the
        // integer kinds. The forwarder therefore has to make a fresh call of the right shape and
        // not just jump on with the caller's registers.
        EXPECT_EQ(k.al, dbl ? 1 : 0) << ctx << ": vector registers of the call";
        // For an int parameter the whole register is compared, so the upper half of V must be
        // gone. Since 0x12345678 has bit 31 clear, zero and sign extension both satisfy this.
        if (dbl)
            EXPECT_EQ(k.x0, 2.5) << ctx;
        else
            EXPECT_EQ(k.a[2], i32 ? low32(V) : V) << ctx;
    }
}

TEST_F(Present, SetValueChecksTheDescriptorBeforeTheParameter) {
    // Two ways for the signature word to be wrong, one in its last byte only and one all zero.
    // Parameter 29 would give 3 on a valid descriptor, so getting 5 for it shows which check comes
    // first.
    Descriptor no_nul, none;
    no_nul.put(56, 0x01544644u); // "DFT" and a non-zero byte
    none.put(56, 0u);
    for (void *desc : {static_cast<void *>(nullptr), static_cast<void *>(no_nul), static_cast<void *>(none)})
        for (int p : {0, 4, 29})
            EXPECT_EQ(DftiSetValue(desc, p, V, 2.5), 5) << "parameter " << p;
    EXPECT_TRUE(g_calls.empty()) << names();
}

TEST_F(Present, GetValueForwardsAnswersPreparesOrRejects) {
    // Together with ids outside 0 to 28, these are refused with 3. Note that 23 is not among them
    // although DftiSetValue refuses it.
    const std::set<int> rejected = {6, 16, 24, 25};
    Descriptor d;
    for (int p = -1; p <= 29; ++p) {
        g_calls.clear();
        // The second element is a guard that shows whether more than four bytes were stored.
        int32_t out[2] = {-9, -9};
        int64_t r = DftiGetValue(d, p, out, kJunk);
        std::string ctx = "parameter " + std::to_string(p);
        // These two are answered from the descriptor alone: 17 from the field at offset 244, and
        // 28 from the flag word at 772, which is zero here and so gives 52.
        if (p == 17 || p == 28) {
            EXPECT_EQ(r, 0) << ctx;
            EXPECT_TRUE(g_calls.empty()) << ctx << ": " << names();
            EXPECT_EQ(out[0], p == 17 ? 0x1234567 : 52) << ctx;
            EXPECT_EQ(out[1], -9) << ctx << ": four bytes stored";
            continue;
        }
        if (p < 0 || p > 28 || rejected.count(p)) {
            EXPECT_EQ(r, 3) << ctx;
            EXPECT_TRUE(g_calls.empty()) << ctx << ": " << names();
            continue;
        }
        EXPECT_EQ(r, kHostAnswer) << ctx;
        // For 4 and 5 the descriptor's own operation has to run before the backend is queried, and
        // comparing the joined names fixes that order.
        std::string want = p == 4 || p == 5 ? "operation DftiGetValue " : "DftiGetValue ";
        EXPECT_EQ(names(), want) << ctx;
        Call k = only("DftiGetValue");
        EXPECT_EQ(k.a[0], u(d.b)) << ctx;
        EXPECT_EQ(low32(k.a[1]), uint64_t(p)) << ctx;
        EXPECT_EQ(k.a[2], u(out)) << ctx;
        if (p == 4 || p == 5) {
            Call op = only("operation");
            EXPECT_EQ(op.a[0], u(d.b)) << ctx;
            // The scratch area belongs to the library, so its address is not known here and can
            // only be required to be non-null.
            EXPECT_NE(op.a[1], 0u) << ctx;
            EXPECT_EQ(op.a[2], uint64_t(p)) << ctx;
        }
    }
}

TEST_F(Present, GetValueAnswers28FromTheFlagWord) {
    // Only bit 4, the value 16, decides. 0x1f contains it and gives 51, while 0xffffffef has every
    // other bit set and still gives 52.
    const std::pair<uint32_t, int32_t> cases[] = {{16, 51}, {0x1f, 51}, {0xffffffffu, 51},
                                                  {0, 52},  {15, 52},   {0xffffffefu, 52}};
    for (auto [flags, want] : cases) {
        Descriptor d;
        d.put(772, flags);
        int32_t out = -9;
        EXPECT_EQ(DftiGetValue(d, 28, &out), 0);
        EXPECT_EQ(out, want) << "flags " << flags;
    }
    EXPECT_TRUE(g_calls.empty()) << names();
}

TEST_F(Present, GetValueOrderOfChecks) {
    // Here the signature differs from a good one in the last byte only.
    Descriptor unsigned_d;
    unsigned_d.put(56, 0x01544644u);
    int32_t out = -9;
    // Parameter 23 goes on before any look at the descriptor.
    for (void *desc : {static_cast<void *>(nullptr), static_cast<void *>(unsigned_d)}) {
        g_calls.clear();
        EXPECT_EQ(DftiGetValue(desc, 23, &out), kHostAnswer);
        EXPECT_EQ(only("DftiGetValue").a[0], u(desc));
    }
    g_calls.clear();
    // The list mixes ids answered locally, forwarded and refused. All give 5, so for them the
    // descriptor check comes before the parameter is sorted into any of these kinds.
    for (int p : {0, 17, 28, 6, 29, -1}) {
        EXPECT_EQ(DftiGetValue(nullptr, p, &out), 5) << p;
        EXPECT_EQ(DftiGetValue(unsigned_d, p, &out), 5) << p;
    }
    EXPECT_EQ(out, -9);
    EXPECT_TRUE(g_calls.empty()) << names();
}

// --- distributed memory -----------------------------------------------------------

uint64_t convert(const uint64_t *comm) {
    // The converter dereferences its argument, so the library has to pass the address of storage
    // holding the communicator, not the communicator itself. Both are logged.
    note("convert", u(comm), *comm);
    return CONVERTED;
}
// The table the backend hands out. The library takes the converter from slot 61, and the other
// slots stay null.
void *g_wrappers[64];

TEST_F(Present, DistributedCreateConvertsTheCommunicator) {
    constexpr int32_t kPrec = 0x24, kDom = 0x2c;
    enum Table { kGood, kNullTable, kNullConverter };
    struct Case {
        int64_t dim;
        Table table;
        int64_t want; // -1: the routine's answer
        const char *calls;
    };
    // The low 32 bits are read as a signed number that must be positive, and unlike the host form
    // there is no upper limit, so 8 passes. An empty call list shows that a bad dimension is
    // refused before the table is fetched. A null table and a null converter both end in 7.
    const Case cases[] = {
        {0, kGood, 2, ""},
        {-3, kGood, 2, ""},
        {0x0000000100000000LL, kGood, 2, ""}, // low 32 bits 0
        {0x00000000fffffffeLL, kGood, 2, ""}, // low 32 bits negative
        {8, kGood, -1, "axo_serv_get_mpi_wrappers convert axo_cdft_DftiCreateDescriptorDM "},
        {0x0abc000000000003LL, kGood, -1, "axo_serv_get_mpi_wrappers convert axo_cdft_DftiCreateDescriptorDM "},
        {1, kNullTable, 7, "axo_serv_get_mpi_wrappers "},
        {1, kNullConverter, 7, "axo_serv_get_mpi_wrappers "},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        memset(g_wrappers, 0, sizeof g_wrappers);
        // In the kNullTable case the converter is still filled in, but the null answer set below
        // keeps the library from reaching it.
        if (c.table != kNullConverter)
            g_wrappers[61] = reinterpret_cast<void *>(&convert);
        g_answer["axo_serv_get_mpi_wrappers"] = c.table == kNullTable ? 0 : u(g_wrappers);
        int64_t r = DftiCreateDescriptorDM(COMM, H, kPrec, kDom, c.dim, V, kJunk);
        std::string ctx = "dim " + std::to_string(c.dim) + " table " + std::to_string(c.table);
        EXPECT_EQ(r, c.want == -1 ? int64_t(kAnswer) : c.want) << ctx;
        EXPECT_EQ(names(), c.calls) << ctx;
        if (c.want != -1)
            continue;
        EXPECT_EQ(only("convert").a[1], COMM) << ctx << ": the converter reads the communicator";
        Call k = only("axo_cdft_DftiCreateDescriptorDM");
        EXPECT_EQ(k.lib, "libaxo_cdft_core.so.2") << ctx;
        // All six integer registers are in use. The dimension must arrive cut to 32 bits, so
        // 0x0abc000000000003 is handed on as 3, whereas the host constructors pass it on whole.
        const uint64_t want[] = {CONVERTED, u(H), kPrec, kDom, low32(uint64_t(c.dim)), V};
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(j == 2 || j == 3 ? low32(k.a[j]) : k.a[j], want[j]) << ctx << " argument " << j + 1;
    }
}

// Leaves its stack area holding v, where a later call's locals will be.
__attribute__((noinline)) void paint_stack(uint32_t v) {
    // volatile keeps the compiler from dropping stores that nobody reads, and noinline on the
    // function gives the area a frame of its own below the caller's.
    volatile uint32_t area[2048];
    for (auto &w : area)
        w = v;
}

TEST_F(Present, DistributedComputeQueriesThePlacement) {
    struct Case {
        const char *what;
        size_t bytes; // the query stores this many bytes of value
        uint64_t value;
        uint64_t status; // the query's result
        int output;      // 1: called with the output, 0: without, -1: not called
    };
    // 44 is 0x2c, and only the low 32 bits of what the query stored count: 0xffffffff0000002c
    // passes the output, 0x0000002c00000000 does not. A non-zero query status ends the call and
    // becomes its result.
    const Case cases[] = {
        {"answer 44", 4, 44, 0, 1},
        {"answer 43", 4, 43, 0, 0},
        {"44 stored in eight bytes", 8, 0xffffffff0000002cULL, 0, 1},
        {"high half 44", 8, 0x0000002c00000000ULL, 0, 0},
        {"nothing stored", 0, 0, 0, 0},
        {"query fails", 4, 44, 3, -1},
    };
    for (bool forward : {true, false}) {
        auto entry = forward ? DftiComputeForwardDM : DftiComputeBackwardDM;
        std::string name = forward ? "DftiComputeForwardDM" : "DftiComputeBackwardDM";
        for (const Case &c : cases) {
            g_calls.clear();
            g_store_bytes = c.bytes;
            g_store = c.value;
            g_answer["axo_cdft_DftiGetValueDM"] = c.status;
            Descriptor d;
            // Must stay directly before the entry call, as another call in between could overwrite
            // the painted area. With 44 lying there, a library that left its variable unset would
            // read "with output" in the "nothing stored" case and fail it.
            paint_stack(44);
            int64_t r = entry(d, IN, OUT, kJunk);
            std::string ctx = name + ", " + c.what;
            EXPECT_EQ(uint64_t(r), c.output < 0 ? c.status : kAnswer) << ctx;
            EXPECT_EQ(names(), c.output < 0 ? "axo_cdft_DftiGetValueDM " : "axo_cdft_DftiGetValueDM " + name + " ")
                << ctx;
            Call q = only("axo_cdft_DftiGetValueDM");
            EXPECT_EQ(q.lib, "libaxo_cdft_core.so.2") << ctx;
            EXPECT_EQ(q.a[0], u(d.b)) << ctx;
            // Placement is asked for as parameter 11, in a query the library itself makes before
            // the compute.
            EXPECT_EQ(low32(q.a[1]), 11u) << ctx;
            if (c.output < 0)
                continue;
            Call k = only(name);
            EXPECT_EQ(k.lib, "libaxo_cdft_core.so.2") << ctx;
            EXPECT_EQ(k.a[0], u(d.b)) << ctx;
            EXPECT_EQ(k.a[1], u(IN)) << ctx;
            // Without the output the third register is whatever the query left.
            EXPECT_EQ(k.a[2] == u(OUT), c.output == 1) << ctx;
        }
    }
}

TEST_F(Present, DistributedSetValueReadsByParameter) {
    Descriptor d;
    // 'D' is read as a double, 'I' as an int cut to 32 bits and 'P' as a full 64-bit word. Any
    // other id is refused with 2, where the host form would answer 3.
    const std::map<int, char> kinds = {{4, 'D'}, {5, 'D'}, {11, 'I'}, {18, 'I'}, {19, 'I'}, {1004, 'P'}};
    // Besides the known ids this tries the neighbours of 1004 and ids such as 0, 3 and 12, which
    // DftiSetValue accepts but this entry does not.
    for (int p : {4, 5, 11, 18, 19, 1004, 0, 3, 12, 1003, 1005, -1}) {
        g_calls.clear();
        int64_t r = DftiSetValueDM(d, p, V, 2.5, kJunk);
        std::string ctx = "parameter " + std::to_string(p);
        auto kind = kinds.find(p);
        if (kind == kinds.end()) {
            EXPECT_EQ(r, 2) << ctx;
            EXPECT_TRUE(g_calls.empty()) << ctx << ": " << names();
            continue;
        }
        EXPECT_EQ(uint64_t(r), kAnswer) << ctx;
        Call k = only("DftiSetValueDM");
        EXPECT_EQ(k.lib, "libaxo_cdft_core.so.2") << ctx;
        EXPECT_EQ(k.a[0], u(d.b)) << ctx;
        EXPECT_EQ(k.a[1], uint64_t(p)) << ctx << ": the parameter as 64 bits";
        EXPECT_EQ(k.al, kind->second == 'D' ? 1 : 0) << ctx;
        if (kind->second == 'D')
            EXPECT_EQ(k.x0, 2.5) << ctx;
        else
            EXPECT_EQ(k.a[2], kind->second == 'I' ? low32(V) : V) << ctx;
    }
}

TEST_F(Present, DistributedGetValueForwardsAnyParameter) {
    Descriptor d;
    int32_t out = 0;
    for (int p : {11, 0, -7, 0x7fffffff}) {
        // Neither the descriptor nor the parameter is checked here, so even a null descriptor must
        // reach the backend unchanged.
        for (void *desc : {static_cast<void *>(d), static_cast<void *>(nullptr)}) {
            g_calls.clear();
            EXPECT_EQ(uint64_t(DftiGetValueDM(desc, p, &out, kJunk)), kAnswer);
            Call k = only("axo_cdft_DftiGetValueDM");
            EXPECT_EQ(k.lib, "libaxo_cdft_core.so.2");
            EXPECT_EQ(k.a[0], u(desc));
            EXPECT_EQ(low32(k.a[1]), low32(uint64_t(int64_t(p))));
            EXPECT_EQ(k.a[2], u(&out));
        }
    }
}

TEST_F(Present, DistributedSpellingsAreOneEntryPoint) {
    const std::map<std::string, void *> entries = {
        {"DftiCreateDescriptorDM", reinterpret_cast<void *>(&DftiCreateDescriptorDM)},
        {"DftiComputeForwardDM", reinterpret_cast<void *>(&DftiComputeForwardDM)},
        {"DftiComputeBackwardDM", reinterpret_cast<void *>(&DftiComputeBackwardDM)},
        {"DftiSetValueDM", reinterpret_cast<void *>(&DftiSetValueDM)},
        {"DftiGetValueDM", reinterpret_cast<void *>(&DftiGetValueDM)}};
    // Each name is looked up in four spellings, upper and lower case with and without a final
    // underscore. Comparing addresses demands true aliases: a wrapper that merely called the entry
    // would have an address of its own and fail.
    for (const auto &[name, fn] : entries) {
        std::string up, low;
        for (char ch : name) {
            up += static_cast<char>(toupper(ch));
            low += static_cast<char>(tolower(ch));
        }
        for (const std::string &n : {up, up + "_", low, low + "_"})
            EXPECT_EQ(dlsym(RTLD_DEFAULT, n.c_str()), fn) << n;
    }
}

// --- allocation, exported objects, plan record -------------------------------------

uint64_t g_heap[4];

TEST_F(Present, AllocationAsksForTheByteCountOrNothing) {
    constexpr uint64_t kMax = UINT64_MAX;
    struct Case {
        void *(*fn)(uint64_t);
        const char *name;
        uint64_t n;
        bool asks;
        uint64_t bytes;
    };
    // Pairs around the point where count times element size no longer fits in 64 bits. For 8-byte
    // elements 2^61 - 1 gives 2^64 - 8, which is kMax - 7, and one more element would wrap to 0,
    // so null is returned without asking. A count of 0 does not count as an error and asks for 0
    // bytes.
    const Case cases[] = {
        {fftw_alloc_complex, "fftw_alloc_complex", 0, true, 0},
        {fftw_alloc_complex, "fftw_alloc_complex", kMax / 16, true, kMax / 16 * 16},
        {fftw_alloc_complex, "fftw_alloc_complex", kMax / 16 + 1, false, 0},
        {fftw_alloc_real, "fftw_alloc_real", (1ULL << 61) - 1, true, kMax - 7},
        {fftw_alloc_real, "fftw_alloc_real", 1ULL << 61, false, 0},
        {fftwf_alloc_complex, "fftwf_alloc_complex", (1ULL << 61) - 1, true, kMax - 7},
        {fftwf_alloc_complex, "fftwf_alloc_complex", 1ULL << 61, false, 0},
        {fftwf_alloc_real, "fftwf_alloc_real", 3, true, 12},
        {fftwf_alloc_real, "fftwf_alloc_real", (1ULL << 62) - 1, true, kMax - 3},
        {fftwf_alloc_real, "fftwf_alloc_real", 1ULL << 62, false, 0},
        {fftwf_alloc_real, "fftwf_alloc_real", kMax, false, 0},
    };
    // The recorded routine only returns this address and allocates nothing, which is what makes
    // requests close to 2^64 bytes possible here.
    g_answer["AXO_malloc"] = u(g_heap);
    for (const Case &c : cases) {
        g_calls.clear();
        void *r = c.fn(c.n);
        std::string ctx = std::string(c.name) + " " + std::to_string(c.n);
        if (!c.asks) {
            EXPECT_EQ(r, nullptr) << ctx;
            EXPECT_TRUE(g_calls.empty()) << ctx << ": " << names();
            continue;
        }
        EXPECT_EQ(r, g_heap) << ctx;
        Call k = only("AXO_malloc");
        EXPECT_EQ(k.lib, "libaxo_vexil_lp64.so.2") << ctx;
        EXPECT_EQ(k.a[0], c.bytes) << ctx;
        // 64 is the alignment word at offset 32 of fftw3_axo, read at the time of the call.
        EXPECT_EQ(low32(k.a[1]), 64u) << ctx;
    }
    // A null from the allocator has to come back to the caller as null.
    g_answer["AXO_malloc"] = 0;
    EXPECT_EQ(fftw_alloc_real(1), nullptr);
}

// The program copy-relocates the objects: the copies it uses, and the
// library reads, sit in the executable.
const void *base_of(const void *addr) {
    Dl_info info;
    // The load address identifies the module an address belongs to, so two addresses are in the
    // same module if their bases are equal. dladdr returns 0 on failure.
    return dladdr(addr, &info) != 0 ? info.dli_fbase : nullptr;
}
size_t size_of(const void *object) {
    Dl_info info;
    void *sym = nullptr;
    // dladdr1 with RTLD_DL_SYMENT also yields the ELF symbol entry, the only place where the
    // object's size can be read at run time. The 0 returned on failure matches none of the
    // expected sizes.
    if (dladdr1(object, &info, &sym, RTLD_DL_SYMENT) == 0 || sym == nullptr)
        return 0;
    return static_cast<const ElfW(Sym) *>(sym)->st_size;
}
std::string file_of(const void *addr) {
    Dl_info info;
    if (dladdr(addr, &info) == 0 || info.dli_fname == nullptr)
        return "?";
    std::string f = info.dli_fname;
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name is returned.
    return f.substr(f.rfind('/') + 1);
}
// Copying the bytes avoids any assumption about the alignment or declared type of the object,
// which here is a plain byte array.
template <class T> T at(const void *p, int offset) {
    T v;
    memcpy(&v, static_cast<const char *>(p) + offset, sizeof v);
    return v;
}

TEST_F(Present, ExportedObjectsHaveTheirSizesAndContents) {
    // Any function of this program would do, as only its module's load address is wanted.
    const void *program = base_of(reinterpret_cast<void *>(&convert));
    struct Object {
        const void *addr;
        size_t size;
        const char *text;
    };
    // The double space is part of the text. It has 36 characters, so the size of 37 includes the
    // terminating zero and memcmp covers that as well.
    const char *version = "FFTW 3.3.4 wrappers to  Vexil Tarvix";
    const Object objects[] = {
        {fftw3_axo, 40, nullptr}, {fftw_version, 37, version}, {fftwf_version, 37, version}, {fftw_cc, 1, ""},
        {fftwf_cc, 1, ""},        {fftw_codelet_optim, 1, ""}, {fftwf_codelet_optim, 1, ""}};
    for (const Object &o : objects) {
        EXPECT_EQ(base_of(o.addr), program) << "copy of a " << o.size << "-byte object";
        EXPECT_EQ(size_of(o.addr), o.size);
        if (o.text != nullptr) {
            EXPECT_EQ(memcmp(o.addr, o.text, o.size), 0) << o.text;
        }
    }
    EXPECT_EQ(at<int32_t>(fftw3_axo, 0), 0);
    EXPECT_EQ(at<int32_t>(fftw3_axo, 4), 1);
    EXPECT_EQ(at<uint64_t>(fftw3_axo, 8), 0u);
    EXPECT_EQ(at<int32_t>(fftw3_axo, 16), 1);
    EXPECT_EQ(at<uint32_t>(fftw3_axo, 20), 0u);
    // The field is a function pointer, and the test checks which library its address lies in and
    // not a symbol name.
    EXPECT_EQ(file_of(at<void *>(fftw3_axo, 24)), "libaxo_rt.so.2") << "the plan-record constructor";
    EXPECT_EQ(at<int32_t>(fftw3_axo, 32), 64);
    EXPECT_EQ(at<uint32_t>(fftw3_axo, 36), 0u);
}

TEST_F(Present, AnApplicationsAlignmentIsTheNextAllocations) {
    g_answer["AXO_malloc"] = u(g_heap);
    // The value goes into the program's copy, which the library reads on every allocation. 64
    // comes last on purpose: it restores the default that other tests expect, since SetUp does
    // not.
    for (int32_t alignment : {128, 16, 64}) {
        memcpy(fftw3_axo + 32, &alignment, 4);
        for (auto fn : {fftwf_alloc_real, fftw_alloc_complex}) {
            g_calls.clear();
            EXPECT_EQ(fn(3), g_heap);
            EXPECT_EQ(low32(only("AXO_malloc").a[1]), uint64_t(alignment));
        }
    }
}

TEST_F(Present, PlanRecordThroughTheApplicationsFunctions) {
    auto construct = at<void *(*)()>(fftw3_axo, 24);
    void **w = reinterpret_cast<void **>(construct());
    // Fatal on failure, because the checks below read w and take its destructor from it.
    ASSERT_EQ(static_cast<void *>(w), g_block);
    EXPECT_EQ(names(), "app fftw_malloc ");
    // Twelve words of eight bytes.
    EXPECT_EQ(g_calls[0].a[0], 96u);
    // Word 9 is left out because it holds the destructor, and word 11 because the constructor does
    // not touch it.
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10})
        EXPECT_EQ(w[k], nullptr) << "word " << k;
    EXPECT_EQ(file_of(w[9]), "libaxo_rt.so.2") << "the destructor";
    EXPECT_EQ(g_block[11], kLeft + 11) << "word 11 is left as allocated";
    auto destroy = reinterpret_cast<void (*)(void *)>(w[9]);

    g_calls.clear();
    // A null record has to be ignored without calling any release function.
    destroy(nullptr);
    EXPECT_EQ(names(), "");

    struct Case {
        std::vector<int> set; // words given a value: word k holds 0x1000 + k
        std::vector<std::string> calls;
    };
    // Addresses appear in decimal in the expected strings because std::to_string prints them so. A
    // word k holding 0x1000 + k shows as 4096 + k, so word 7 reads 4103.
    const std::string rec = std::to_string(u(g_block));
    // Words 7, 6 and 5 are freed in that order if non-zero. Then a non-zero word 0 leads to
    // DftiFreeDescriptor with the record's own address, where word 0 lies, and the record itself
    // goes last. The other words release nothing, even when set.
    const Case cases[] = {
        {{}, {"app fftw_free " + rec}},
        {{1, 2, 3, 4, 8, 10, 11}, {"app fftw_free " + rec}},
        {{0, 5, 6, 7},
         {"app fftw_free 4103", "app fftw_free 4102", "app fftw_free 4101", "app DftiFreeDescriptor " + rec,
          "app fftw_free " + rec}},
        {{0, 6}, {"app fftw_free 4102", "app DftiFreeDescriptor " + rec, "app fftw_free " + rec}},
        {{5}, {"app fftw_free 4101", "app fftw_free " + rec}},
    };
    for (const Case &c : cases) {
        // This also clears word 9, which is why the destructor's address was saved beforehand and
        // is called directly.
        memset(g_block, 0, sizeof g_block);
        for (int k : c.set)
            g_block[k] = 0x1000 + k;
        uint64_t before[12];
        // The comparison after the call works because the program's fftw_free leaves the block in
        // place.
        memcpy(before, g_block, sizeof before);
        g_calls.clear();
        destroy(g_block);
        std::vector<std::string> got;
        for (const Call &k : g_calls)
            got.push_back(k.name + " " + std::to_string(k.a[0]));
        EXPECT_EQ(got, c.calls);
        EXPECT_EQ(memcmp(before, g_block, sizeof before), 0) << "the record is released as it was";
    }

    // No record: nothing written.
    g_malloc_fails = true;
    g_calls.clear();
    // Gives all words the same value, so a store made by the constructor despite the failed
    // allocation would show up below.
    for (auto &word : g_block)
        word = kLeft;
    EXPECT_EQ(construct(), nullptr);
    EXPECT_EQ(names(), "app fftw_malloc ");
    for (auto word : g_block)
        EXPECT_EQ(word, kLeft);
}

// --- no routine, a returning exit handler ---------------------------------------------

int g_handler_calls = 0;
// It returns instead of ending the process, so the forwarders have to carry on and produce a
// result of their own.
void returning_handler(int) { ++g_handler_calls; }

TEST(Missing, ForwardersAfterAReturningExitHandler) {
    AXO_SET_EXIT_HANDLER(returning_handler);
    Descriptor d;
    int32_t out = -9;
    struct Case {
        const char *what;
        std::function<int64_t()> call;
        int64_t want;
        int handler_calls;
    };
    // The results show where each entry looks up its routine. Host create and query do so first,
    // so even a null handle gives 7. Compute and set refuse a null descriptor with 5 before the
    // lookup, and the handler is not run. Distributed create and set look up first but still apply
    // their own check, so a bad dimension or parameter gives 2.
    const Case cases[] = {
        // the host forwarders answer 7, without running the handler again
        {"create, null handle", [] { return DftiCreateDescriptor(nullptr, 0, 0, 0, V); }, 7, 1},
        {"create 1d, null handle", [] { return DftiCreateDescriptor_d_1d(nullptr, 0, V); }, 7, 1},
        {"create md, dimension 0", [] { return DftiCreateDescriptor_s_md(H, 0, 0, V); }, 7, 1},
        {"compute, null descriptor", [] { return DftiComputeForward(nullptr, IN); }, 5, 0},
        {"compute", [&] { return DftiComputeBackward(d, IN); }, 7, 1},
        {"set, null descriptor", [] { return DftiSetValue(nullptr, 0, V); }, 5, 0},
        {"set, parameter 29", [&] { return DftiSetValue(d, 29, V); }, 7, 1},
        {"get, null descriptor", [&] { return DftiGetValue(nullptr, 0, &out); }, 7, 1},
        {"get, parameter 17", [&] { return DftiGetValue(d, 17, &out); }, 7, 1},
        // the offload forms run the exit path once more and answer 0
        {"offload compute, null descriptor", [] { return axo_DftiComputeForward_omp_offload(nullptr, IN, OFF); }, 5, 0},
        {"offload compute", [&] { return axo_DftiComputeBackward_omp_offload(d, IN, OFF); }, 0, 2},
        // distributed memory: 0, after the dimension check
        {"DM create, dimension 0", [] { return DftiCreateDescriptorDM(COMM, H, 0, 0, 0, V); }, 2, 1},
        {"DM create", [] { return DftiCreateDescriptorDM(COMM, H, 0, 0, 1, V); }, 0, 1},
        {"DM compute", [&] { return DftiComputeForwardDM(d, IN, OUT); }, 0, 2},
        {"DM set, parameter 4", [&] { return DftiSetValueDM(d, 4, 1.5); }, 0, 1},
        {"DM set, parameter 3", [&] { return DftiSetValueDM(d, 3, V); }, 2, 1},
        {"DM get", [&] { return DftiGetValueDM(d, 0, &out); }, 0, 1},
        // allocation: the allocator's own ending
        {"alloc", [] { return int64_t(u(fftw_alloc_real(4))); }, 0, 2},
        {"alloc, too many", [] { return int64_t(u(fftw_alloc_real(1ULL << 61))); }, 0, 0},
    };
    // Twice: a failed lookup is tried again on the next call.
    for (int round = 0; round < 2; ++round)
        for (const Case &c : cases) {
            // Reset for each call, so the count belongs to that call alone and the second round
            // must repeat the numbers of the first.
            g_handler_calls = 0;
            EXPECT_EQ(c.call(), c.want) << c.what;
            EXPECT_EQ(g_handler_calls, c.handler_calls) << c.what;
        }
    // The queries failed, so the output variable must not have been written.
    EXPECT_EQ(out, -9);
}

// --- a fresh process ----------------------------------------------------------------

bool loaded(const char *soname) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so asking does
    // not change the answer. A successful call still takes a reference, which dlclose gives back.
    void *h = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (h != nullptr)
        dlclose(h);
    return h != nullptr;
}

// Needs a process in which no other test has run, as one forwarded call would load the backend and
// spoil the first check.
TEST(Untouched, NullDescriptorsLoadNothing) {
    Descriptor unsigned_d;
    unsigned_d.put(56, 0x01544644u);
    EXPECT_EQ(DftiComputeForward(nullptr, IN), 5);
    EXPECT_EQ(DftiComputeBackward(nullptr, IN), 5);
    EXPECT_EQ(axo_DftiComputeForward_omp_offload(nullptr, IN, OFF), 5);
    EXPECT_EQ(axo_DftiComputeBackward_omp_offload(nullptr, IN, OFF), 5);
    EXPECT_EQ(DftiSetValue(nullptr, 0, V), 5);
    EXPECT_EQ(DftiSetValue(unsigned_d, 0, V), 5);
    // The byte count would overflow, and that is decided before any routine is looked up.
    EXPECT_EQ(fftw_alloc_complex(UINT64_MAX), nullptr);
    // Has to stay ahead of the DftiGetValue call below, which loads the backend even though it
    // then refuses the null descriptor.
    EXPECT_FALSE(loaded("libaxo_core.so.2"));
    // The query resolves first, so the same check sees the backend arrive.
    int32_t out = 0;
    EXPECT_EQ(DftiGetValue(nullptr, 0, &out), 5);
    EXPECT_TRUE(loaded("libaxo_core.so.2"));
}

} // namespace
