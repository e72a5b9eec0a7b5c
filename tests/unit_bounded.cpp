// Bounded memory and string functions, their constraint handlers and the
// memory primitives.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "axo_core.h"

namespace {

// Calls the bounded copy, append and length functions and the raw memory primitives in-process,
// checking the return code, the destination bytes and the report sent to a constraint handler. Two
// recording handlers append reports to two global vectors, one for the memory channel and one for
// the string channel. The Bounded fixture empties both and installs the handlers before a test;
// table loops empty their own vector again per row, because expect_one demands exactly one report.
// Destinations are prefilled with known bytes so that a stray or missing write shows up.
struct Call {
    // Held as a std::string, so the text outlives the handler call and comparisons look at
    // characters, not pointers.
    std::string msg;
    void *ptr;
    int error;
};

// These are globals because a handler is a plain function pointer whose arguments carry no user
// context.
std::vector<Call> mem_calls;
std::vector<Call> str_calls;

void record_mem(const char *msg, void *ptr, int error) { mem_calls.push_back({msg, ptr, error}); }
void record_str(const char *msg, void *ptr, int error) { str_calls.push_back({msg, ptr, error}); }

// Installs recording handlers on both channels and puts the old ones back.
class Bounded : public ::testing::Test {
protected:
    void SetUp() override {
        mem_calls.clear();
        str_calls.clear();
        // The setter hands back the handler it replaces, and that is kept for TearDown.
        old_mem_ = axo_serv_set_mem_constraint_handler_s(record_mem);
        old_str_ = axo_serv_set_str_constraint_handler_s(record_str);
    }
    void TearDown() override {
        // The saved value may be null if nothing was installed before. Passing null installs the
        // ignore handler, so the load-time null does not come back; tests that depend on it need a
        // fresh process.
        axo_serv_set_mem_constraint_handler_s(old_mem_);
        axo_serv_set_str_constraint_handler_s(old_str_);
    }

    // The one report a failing call must leave, on its own channel only.
    static void expect_one(const std::vector<Call> &calls, const std::vector<Call> &other, const char *msg, int code) {
        // A failed ASSERT returns from this helper only, not from the calling test, but it does
        // protect the calls[0] reads below.
        ASSERT_EQ(calls.size(), 1u) << msg;
        EXPECT_EQ(calls[0].msg, msg);
        EXPECT_EQ(calls[0].ptr, nullptr);
        EXPECT_EQ(calls[0].error, code);
        // The table loops clear only their own channel, so a stray report on the other one keeps
        // failing the rows that follow.
        EXPECT_TRUE(other.empty()) << msg;
    }

private:
    axo_constraint_handler_t old_mem_ = nullptr;
    axo_constraint_handler_t old_str_ = nullptr;
};

// The fill and canary values differ from each other and from 0, so untouched, zeroed and overrun
// bytes can be told apart.
constexpr unsigned char kFill = 0xAA;
constexpr unsigned char kCanary = 0xCC;
constexpr size_t kCanaryLen = 16;

// A destination of n bytes filled with kFill, followed by a canary.
struct Dest {
    // The vector starts as all canary and the first n bytes are then overwritten: Dest(5) holds 21
    // bytes, 5 of fill and 16 of canary.
    explicit Dest(size_t n) : size(n), bytes(n + kCanaryLen, kCanary) { memset(bytes.data(), kFill, n); }
    char *p() { return reinterpret_cast<char *>(bytes.data()); }
    bool canary_intact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kCanary)
                return false;
        return true;
    }
    // Checks the half-open range from..to-1. An empty range passes, as when "abcd" and its NUL
    // take all 5 bytes and the call is all(kFill, 5, 5).
    bool all(unsigned char v, size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i)
            if (bytes[i] != v)
                return false;
        return true;
    }
    size_t size;
    std::vector<unsigned char> bytes;
};

// --- axo_serv_memcpy_s ---------------------------------------------------------

enum class After { Untouched, Zeroed };

struct MemcpyFailure {
    const char *name;
    bool null_dest;
    size_t dmax;
    bool null_src;
    size_t smax;
    int code;
    const char *msg;
    After after;
};

TEST_F(Bounded, MemcpyFailuresReportAndLeaveDefinedDestination) {
    // The rows also fix the order of the checks: dest before dmax, and smax before src. While dest
    // or dmax is unusable nothing may be written; once both are accepted, a failure zeroes the
    // destination. size_t(-8) wraps to a huge value and so lands in the "exceeds max" case.
    const MemcpyFailure cases[] = {
        {"null dest", true, 8, false, 4, 400, "memcpy_s: dest is NULL", After::Untouched},
        {"dmax 0", false, 0, false, 4, 401, "memcpy_s: dmax is 0", After::Untouched},
        {"dmax above max", false, 0x10000001, false, 4, 403, "memcpy_s: dmax exceeds max", After::Untouched},
        {"dmax negative", false, size_t(-8), false, 4, 403, "memcpy_s: dmax exceeds max", After::Untouched},
        {"null dest before dmax 0", true, 0, true, 0, 400, "memcpy_s: dest is NULL", After::Untouched},
        {"smax 0", false, 8, false, 0, 401, "memcpy_s: smax is 0", After::Zeroed},
        {"smax above dmax", false, 8, false, 9, 403, "memcpy_s: smax exceeds dmax", After::Zeroed},
        {"null src", false, 8, true, 4, 400, "memcpy_s: src is NULL", After::Zeroed},
        {"smax 0 before null src", false, 8, true, 0, 401, "memcpy_s: smax is 0", After::Zeroed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mem_calls.clear();
        Dest d(8);
        const char src[16] = "0123456789";
        int r = axo_serv_memcpy_s(c.null_dest ? nullptr : d.p(), c.dmax, c.null_src ? nullptr : src, c.smax);
        EXPECT_EQ(r, c.code);
        expect_one(mem_calls, str_calls, c.msg, c.code);
        // For the null dest rows the buffer is never passed in, so it has to keep its fill.
        EXPECT_TRUE(d.all(c.after == After::Zeroed ? 0 : kFill, 0, 8));
        EXPECT_TRUE(d.canary_intact());
    }
}

TEST_F(Bounded, MemcpyCopiesOnlySmaxBytes) {
    Dest d(8);
    const char src[] = "wxyz";
    EXPECT_EQ(axo_serv_memcpy_s(d.p(), 8, src, 3), 0);
    EXPECT_EQ(memcmp(d.p(), "wxy", 3), 0);
    // A successful copy leaves the rest of the destination as it was; only failures zero it.
    EXPECT_TRUE(d.all(kFill, 3, 8));
    EXPECT_TRUE(d.canary_intact());
    EXPECT_TRUE(mem_calls.empty());
}

TEST_F(Bounded, MemcpyOverlapBoundaries) {
    struct Case {
        const char *name;
        // The destination counts with its full dmax, the source with smax. With dest 8 and dmax 8
        // the range is 8..15, so a source at 13 with smax 2 is refused although the copy would
        // write only 8 and 9; a source at 16 is accepted. Equal pointers are the exception and
        // return 0.
        ptrdiff_t dest_off, src_off;
        size_t dmax, smax;
        int code;
    };
    // One block of 32 bytes; offsets place dest and src inside it.
    const Case cases[] = {
        {"equal pointers", 8, 8, 8, 8, 0},           {"dest just past src+smax", 12, 8, 8, 4, 0},
        {"dest inside src range", 11, 8, 8, 4, 404}, {"src just past dest+dmax", 8, 16, 8, 4, 0},
        {"src inside dest range", 8, 15, 8, 4, 404}, {"src inside dest range beyond smax", 8, 13, 8, 2, 404},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mem_calls.clear();
        unsigned char block[32];
        // The values 1 to 32 are distinct and nonzero, so both a misplaced copy and a zeroed byte
        // are visible.
        for (int i = 0; i < 32; ++i)
            block[i] = static_cast<unsigned char>(i + 1);
        unsigned char want[32];
        memcpy(want, block, sizeof want);
        // The expected block is worked out before the call, from the unchanged source. On overlap
        // all dmax bytes are zeroed, including any source bytes inside that range, and comparing
        // the whole block catches writes elsewhere.
        if (c.code == 0)
            memmove(want + c.dest_off, block + c.src_off, c.smax);
        else
            memset(want + c.dest_off, 0, c.dmax);
        EXPECT_EQ(axo_serv_memcpy_s(block + c.dest_off, c.dmax, block + c.src_off, c.smax), c.code);
        EXPECT_EQ(memcmp(block, want, sizeof want), 0);
        if (c.code)
            expect_one(mem_calls, str_calls, "memcpy_s: overlap undefined", 404);
        else
            EXPECT_TRUE(mem_calls.empty());
    }
}

// Together with the 0x10000001 row of the failure table this pins the limit to exactly 0x10000000.
TEST_F(Bounded, MemcpyDmaxLimitIsInclusive) {
    // Only smax bytes are touched on success, so the limit can be probed with a
    // small block; src lies below dest so the dest range cannot overlap it.
    unsigned char block[32] = {1, 2, 3, 4};
    EXPECT_EQ(axo_serv_memcpy_s(block + 16, 0x10000000, block, 4), 0);
    EXPECT_EQ(memcmp(block + 16, block, 4), 0);
    EXPECT_TRUE(mem_calls.empty());
}

// --- memory primitives -----------------------------------------------------------

TEST(MemPrim, SetFillsExactlyLenBytesAtEveryAlignment) {
    // Offsets 0 to 7 cover the alignments within an 8-byte word. The furthest write ends at 7 + 21
    // = 28, so at least 20 canary bytes remain behind it.
    for (size_t off = 0; off < 8; ++off) {
        for (uint32_t len = 0; len <= 21; ++len) {
            unsigned char buf[48];
            memset(buf, kCanary, sizeof buf);
            axo_serv_mem_prim_set(buf + off, len, 0x5A);
            for (size_t i = 0; i < sizeof buf; ++i) {
                const bool inside = i >= off && i < off + len;
                ASSERT_EQ(buf[i], inside ? 0x5A : kCanary) << "off " << off << " len " << len << " at " << i;
            }
        }
    }
}

TEST(MemPrim, MoveMatchesMemmoveForAllOffsetsAndOverlaps) {
    // Covers both directions, word and byte paths, and ranges overlapping by
    // less than a word.
    unsigned char base[64];
    // Multiplying by the odd number 7 keeps all 64 values distinct modulo 256, so a byte taken
    // from the wrong place cannot match by chance.
    for (size_t i = 0; i < sizeof base; ++i)
        base[i] = static_cast<unsigned char>(i * 7 + 3);
    // The largest end is 23 + 21 = 44, inside the 64-byte arrays. Equal offsets and length 0 are
    // part of the sweep.
    for (size_t doff = 0; doff < 24; ++doff) {
        for (size_t soff = 0; soff < 24; ++soff) {
            for (uint32_t len = 0; len <= 21; ++len) {
                unsigned char got[64], want[64];
                memcpy(got, base, sizeof got);
                memcpy(want, base, sizeof want);
                // memmove is defined for overlapping ranges, which makes it the reference result
                // here.
                memmove(want + doff, want + soff, len);
                axo_serv_mem_prim_move(got + doff, got + soff, len);
                ASSERT_EQ(memcmp(got, want, sizeof got), 0) << "dest " << doff << " src " << soff << " len " << len;
            }
        }
    }
}

TEST(MemPrim, MoveShiftsBlockByOneBothWays) {
    char up[12] = "0123456789";
    // Moving up must not overwrite source bytes before they are read. up[0] keeps its '0' and the
    // ten digits land at 1..10, which gives "00123456789".
    axo_serv_mem_prim_move(up + 1, up, 10);
    EXPECT_EQ(memcmp(up, "00123456789", 11), 0);
    char down[12] = "0123456789";
    axo_serv_mem_prim_move(down, down + 1, 10);
    // The ten bytes moved are "123456789" and the old NUL. The eleventh byte compared is that
    // NUL's original place, which the move does not write.
    EXPECT_EQ(memcmp(down, "123456789\0", 11), 0);
}

// --- axo_serv_strncpy_s ------------------------------------------------------------

struct StrCase {
    const char *name;
    size_t dmax;
    const char *src; // nullptr: a null source
    size_t slen;
    int code;
    const char *want; // content of the first dmax bytes for success; nullptr: see msg
    const char *msg;
};

// Destination 16 bytes of kFill; checks the result, the report, the destination
// bytes the call may write, and the canary after dmax.
TEST_F(Bounded, StrncpyCases) {
    // Success needs min(slen, strlen(src)) + 1 <= dmax. "abcd" with slen 4 needs 5 bytes, so dmax
    // 4 gives 406, while "ab" with slen 100 needs only 3. slen may therefore exceed dmax, but not
    // 4096.
    const StrCase cases[] = {
        {"fits", 5, "abcd", 4, 0, "abcd", nullptr},
        {"one byte short", 4, "abcd", 4, 406, nullptr, "strncpy_s: not enough space for src"},
        {"slen cuts", 10, "abcdef", 3, 0, "abc", nullptr},
        {"slen equals dmax-1", 4, "abcdef", 3, 0, "abc", nullptr},
        {"slen equals dmax", 3, "abcdef", 3, 406, nullptr, "strncpy_s: not enough space for src"},
        {"short source, large slen", 3, "ab", 100, 0, "ab", nullptr},
        {"empty source", 1, "", 1, 0, "", nullptr},
        {"null src", 8, nullptr, 4, 400, nullptr, "strncpy_s: src is null"},
        {"slen 0", 8, "abc", 0, 401, nullptr, "strncpy_s: slen is zero"},
        {"slen above max", 8, "abc", 4097, 403, nullptr, "strncpy_s: slen exceeds max"},
        {"slen negative", 8, "abc", size_t(-1), 403, nullptr, "strncpy_s: slen exceeds max"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        // The buffer is exactly dmax long, so the canary begins at the first byte the call must
        // not write.
        Dest d(c.dmax);
        EXPECT_EQ(axo_serv_strncpy_s(d.p(), c.dmax, c.src, c.slen), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(d.p(), c.want);
            // Unlike the standard strncpy, the call does not pad with zeros: "abc" in a dmax of 10
            // leaves bytes 4..9 as they were.
            EXPECT_TRUE(d.all(kFill, strlen(c.want) + 1, c.dmax)) << "bytes behind the NUL changed";
            EXPECT_TRUE(str_calls.empty());
        } else {
            // Only the first byte is checked, since a failed copy may leave earlier output behind
            // it.
            EXPECT_EQ(d.p()[0], '\0');
            expect_one(str_calls, mem_calls, c.msg, c.code);
        }
        EXPECT_TRUE(d.canary_intact());
    }
}

TEST_F(Bounded, StrncpyNoSpaceKeepsCopiedBytesBehindNul) {
    Dest d(4);
    EXPECT_EQ(axo_serv_strncpy_s(d.p(), 4, "abcd", 4), 406);
    // All four characters are copied before the missing room for the NUL is noticed; then byte 0
    // is cleared. The result reads as an empty string, but "bcd" is still in memory.
    EXPECT_EQ(memcmp(d.p(), "\0bcd", 4), 0);
    EXPECT_TRUE(d.canary_intact());
}

TEST_F(Bounded, StrncpyBadDestinationLeavesItUntouched) {
    struct Case {
        const char *name;
        bool null_dest;
        size_t dmax;
        int code;
        const char *msg;
    };
    const Case cases[] = {
        {"null dest", true, 8, 400, "strncpy_s: dest is null"},
        {"dmax 0", false, 0, 401, "strncpy_s: dmax is 0"},
        {"dmax above max", false, 4097, 403, "strncpy_s: dmax exceeds max"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        // The buffer has 8 bytes even where dmax claims 4097, so the size has to be refused before
        // anything is written.
        Dest d(8);
        // A null source as well: the destination checks come first.
        EXPECT_EQ(axo_serv_strncpy_s(c.null_dest ? nullptr : d.p(), c.dmax, nullptr, 0), c.code);
        expect_one(str_calls, mem_calls, c.msg, c.code);
        EXPECT_TRUE(d.all(kFill, 0, 8));
    }
}

TEST_F(Bounded, StrncpyAcceptsDmaxOfExactlyMax) {
    // 4095 characters plus the NUL fill 4096 bytes exactly, with both dmax and slen at their upper
    // limit.
    std::string src(4095, 'x');
    Dest d(4096);
    EXPECT_EQ(axo_serv_strncpy_s(d.p(), 4096, src.c_str(), 4096), 0);
    EXPECT_EQ(std::string(d.p()), src);
    EXPECT_TRUE(d.canary_intact());
}

TEST_F(Bounded, StrncpyOverlap) {
    // Here overlap depends on the bytes really read or written, not on dmax. With dest 17 and src
    // 20 the copy writes 17..19 and succeeds, although dmax 8 would reach past 20. With dest 23
    // the source is read only from 20 to 22. Unlike in memcpy_s, equal pointers are refused.
    struct Case {
        const char *name;
        size_t dest_off, src_off, dmax;
        int code;
    };
    // Block starts as "abcdefgh\0..." ; "ij\0" sits at offset 20.
    const Case cases[] = {
        {"same pointer", 0, 0, 16, 404},
        {"dest above src, source runs into dest", 2, 0, 16, 404},
        {"dest below src, write reaches src", 0, 2, 16, 404},
        {"dest above src, source ends before dest", 23, 20, 8, 0},
        {"dest below src, copy ends before src", 17, 20, 8, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        char block[40] = "abcdefgh";
        memcpy(block + 20, "ij", 3);
        // An slen of 10 is longer than the strings in the block, so the source ends at its NUL and
        // not at the count.
        int r = axo_serv_strncpy_s(block + c.dest_off, c.dmax, block + c.src_off, 10);
        EXPECT_EQ(r, c.code);
        if (c.code) {
            EXPECT_EQ(block[c.dest_off], '\0');
            expect_one(str_calls, mem_calls, "strncpy_s: overlapping objects", 404);
        } else {
            EXPECT_STREQ(block + c.dest_off, "ij");
        }
    }
}

// --- axo_serv_strncat_s ------------------------------------------------------------

TEST_F(Bounded, StrncatCases) {
    struct Case {
        const char *name;
        const char *initial;
        size_t dmax;
        const char *src;
        size_t slen;
        int code;
        const char *want; // full string for success
        const char *msg;
    };
    // Success needs strlen(initial) + min(slen, strlen(src)) + 1 <= dmax: "ab" plus "cd" needs 5,
    // so dmax 5 works and 4 gives 406. An slen of 0 is valid here, even on a full destination,
    // whereas strncpy_s reports it as 401.
    const Case cases[] = {
        {"appends", "abc", 10, "de", 5, 0, "abcde", nullptr},
        {"slen cuts", "ab", 4, "cdef", 1, 0, "abc", nullptr},
        {"exactly fills", "ab", 5, "cd", 2, 0, "abcd", nullptr},
        {"slen 0 keeps string", "abc", 10, "de", 0, 0, "abc", nullptr},
        {"empty dest", "", 3, "xy", 9, 0, "xy", nullptr},
        {"no room for NUL", "ab", 4, "cd", 2, 406, nullptr, "strncat_s: not enough space for src"},
        {"full dest, slen 0", "abc", 4, "d", 0, 0, "abc", nullptr},
        {"full dest", "abc", 4, "d", 1, 406, nullptr, "strncat_s: not enough space for src"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        Dest d(c.dmax);
        // The + 1 copies the NUL too; without it the call would find no end of string among the
        // fill bytes.
        memcpy(d.p(), c.initial, strlen(c.initial) + 1);
        EXPECT_EQ(axo_serv_strncat_s(d.p(), c.dmax, c.src, c.slen), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(d.p(), c.want);
            EXPECT_TRUE(str_calls.empty());
        } else {
            EXPECT_EQ(d.p()[0], '\0');
            expect_one(str_calls, mem_calls, c.msg, c.code);
        }
        EXPECT_TRUE(d.canary_intact());
    }
}

TEST_F(Bounded, StrncatNoSpaceKeepsAppendedBytes) {
    Dest d(4);
    memcpy(d.p(), "ab", 3);
    EXPECT_EQ(axo_serv_strncat_s(d.p(), 4, "cdef", 4), 406);
    // 'c' and 'd' go into bytes 2 and 3, which uses up dmax, and byte 0 is then cleared. The first
    // character of the old string is lost and the rest stays.
    EXPECT_EQ(memcmp(d.p(), "\0bcd", 4), 0);
    EXPECT_TRUE(d.canary_intact());
}

TEST_F(Bounded, StrncatArgumentChecksInOrderLeaveDestUntouched) {
    struct Case {
        const char *name;
        bool null_dest, null_src;
        size_t dmax, slen;
        int code;
        const char *msg;
    };
    // The first three rows carry later faults as well, so the reported code shows which check runs
    // first: dest, src, slen, then dmax.
    const Case cases[] = {
        {"null dest first", true, true, 0, 5000, 400, "strncat_s: dest is null"},
        {"null src before sizes", false, true, 0, 5000, 400, "strncat_s: src is null"},
        {"slen before dmax", false, false, 0, 4097, 403, "strncat_s: slen exceeds max"},
        {"dmax 0", false, false, 0, 1, 401, "strncat_s: dmax is 0"},
        {"dmax above max", false, false, 4097, 1, 403, "strncat_s: dmax exceeds max"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        Dest d(8);
        EXPECT_EQ(axo_serv_strncat_s(c.null_dest ? nullptr : d.p(), c.dmax, c.null_src ? nullptr : "x", c.slen),
                  c.code);
        expect_one(str_calls, mem_calls, c.msg, c.code);
        // Even with a usable dest, a null src or bad slen writes nothing, whereas strncpy_s clears
        // the first byte in those cases.
        EXPECT_TRUE(d.all(kFill, 0, 8));
    }
}

TEST_F(Bounded, StrncatUnterminatedDest) {
    Dest d(4); // four bytes of kFill, no NUL
    // With no NUL within dmax there is no place to append, so the call gives up with 407 and
    // changes only the first byte.
    EXPECT_EQ(axo_serv_strncat_s(d.p(), 4, "x", 1), 407);
    EXPECT_EQ(d.p()[0], '\0');
    EXPECT_TRUE(d.all(kFill, 1, 4));
    EXPECT_TRUE(d.canary_intact());
    expect_one(str_calls, mem_calls, "strncat_s: dest unterminated", 407);
}

TEST_F(Bounded, StrncatDmaxOfExactlyMax) {
    std::vector<char> buf(4096 + kCanaryLen, 'c');
    memset(buf.data(), 'a', 4000);
    buf[4000] = '\0';
    // 4000 + 95 characters and the NUL make exactly 4096 bytes.
    std::string tail(95, 'b');
    EXPECT_EQ(axo_serv_strncat_s(buf.data(), 4096, tail.c_str(), 4096), 0);
    EXPECT_EQ(strlen(buf.data()), 4095u);
    EXPECT_EQ(buf[4096], 'c');
    // The vector holds 4112 bytes, so this is refused because of the limit on dmax and not for
    // lack of memory.
    EXPECT_EQ(axo_serv_strncat_s(buf.data(), 4097, "", 1), 403);
}

TEST_F(Bounded, StrncatOverlap) {
    struct Case {
        const char *name;
        // The append starts at the destination's NUL. For dest 20 that is offset 22: with slen 10,
        // 'r' and 's' go to 22 and 23 and the NUL would hit the source at 24, so the result is
        // 404. With slen 1 the NUL lands on 23 and the call succeeds.
        size_t dest_off, src_off, dmax, slen;
        int code;
        const char *want;
    };
    // Block: "ab\0xy\0" at 0, "pq\0" at 20, "rs\0" at 24.
    const Case cases[] = {
        {"src inside dest string", 0, 1, 16, 10, 404, nullptr},
        {"append write reaches src", 0, 3, 16, 10, 404, nullptr},
        {"same pointer", 20, 20, 16, 10, 404, nullptr},
        {"source read reaches dest", 4, 3, 16, 10, 404, nullptr},
        {"src below dest, apart", 24, 20, 5, 10, 0, "rspq"},
        {"dest below src, terminator would land on src", 20, 24, 8, 10, 404, nullptr},
        {"dest below src, stops before src", 20, 24, 8, 1, 0, "pqr"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        char block[40] = {};
        // Explicit lengths are needed because of the NUL inside the text; the sixth byte is the
        // literal's own terminator.
        memcpy(block, "ab\0xy", 6);
        memcpy(block + 20, "pq", 3);
        memcpy(block + 24, "rs", 3);
        EXPECT_EQ(axo_serv_strncat_s(block + c.dest_off, c.dmax, block + c.src_off, c.slen), c.code);
        if (c.code) {
            EXPECT_EQ(block[c.dest_off], '\0');
            expect_one(str_calls, mem_calls, "strncat_s: overlapping objects", 404);
        } else {
            EXPECT_STREQ(block + c.dest_off, c.want);
        }
    }
}

// --- axo_serv_strnlen_s --------------------------------------------------------------

TEST_F(Bounded, StrnlenCases) {
    struct Case {
        const char *s;
        size_t dmax;
        size_t want;
        int code; // 0: no report
        const char *msg;
    };
    // A null string gives 0 without a report even when dmax is 0, so that check comes before the
    // size checks. Bad sizes also return 0, and only the report tells them from an empty string.
    const Case cases[] = {
        {nullptr, 10, 0, 0, nullptr},
        {nullptr, 0, 0, 0, nullptr},
        {"abc", 2, 2, 0, nullptr},
        {"abc", 3, 3, 0, nullptr},
        {"abc", 4096, 3, 0, nullptr},
        {"", 5, 0, 0, nullptr},
        {"abc", 0, 0, 401, "strnlen_s: dmax is 0"},
        {"abc", 4097, 0, 403, "strnlen_s: dmax exceeds max"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.s ? c.s : "(null)") << " dmax " << c.dmax);
        str_calls.clear();
        EXPECT_EQ(axo_serv_strnlen_s(c.s, c.dmax), c.want);
        if (c.code)
            expect_one(str_calls, mem_calls, c.msg, c.code);
        else
            EXPECT_TRUE(str_calls.empty());
    }
}

TEST(Strnlen, ReadsNoByteBeyondDmax) {
    // Unterminated text right before an inaccessible page.
    const long page = sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char *base = static_cast<char *>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    // The fourth character is the last readable byte, so reading a fifth would fault and end the
    // test program.
    char *text = base + page - 4;
    memcpy(text, "abcd", 4);
    EXPECT_EQ(axo_serv_strnlen_s(text, 4), 4u);
    munmap(map, 2 * page);
}

// --- constraint handlers ---------------------------------------------------------------

TEST(Handlers, NullAtLoadTime) {
    // A fresh process, so no other test has installed anything yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool mem_null = axo_serv_set_mem_constraint_handler_s(record_mem) == nullptr;
            bool str_null = axo_serv_set_str_constraint_handler_s(record_str) == nullptr;
            exit(mem_null && str_null ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Handlers, SetterReturnsPreviousAndNullInstallsIgnore) {
    axo_constraint_handler_t old = axo_serv_set_str_constraint_handler_s(record_str);
    str_calls.clear();

    EXPECT_EQ(axo_serv_strncpy_s(nullptr, 8, "x", 1), 400);
    ASSERT_EQ(str_calls.size(), 1u);
    EXPECT_EQ(str_calls[0].msg, "strncpy_s: dest is null");
    EXPECT_EQ(str_calls[0].ptr, nullptr);
    EXPECT_EQ(str_calls[0].error, 400);

    EXPECT_EQ(axo_serv_set_str_constraint_handler_s(record_str), &record_str);
    EXPECT_EQ(axo_serv_set_str_constraint_handler_s(nullptr), &record_str);
    str_calls.clear();
    EXPECT_EQ(axo_serv_strncpy_s(nullptr, 8, "x", 1), 400);
    EXPECT_TRUE(str_calls.empty());
    // Getting the ignore handler back shows that null was replaced by it when installed. The same
    // call restores the handler saved at the start.
    EXPECT_EQ(axo_serv_set_str_constraint_handler_s(old), &axo_serv_ignore_handler_s);
}

TEST(Handlers, MemSetterIsSeparateFromStrSetter) {
    axo_constraint_handler_t old_mem = axo_serv_set_mem_constraint_handler_s(record_mem);
    axo_constraint_handler_t old_str = axo_serv_set_str_constraint_handler_s(nullptr);
    // If both setters shared one slot, the null installed for strings just before would make this
    // return the ignore handler instead of record_mem.
    EXPECT_EQ(axo_serv_set_mem_constraint_handler_s(nullptr), &record_mem);
    EXPECT_EQ(axo_serv_set_mem_constraint_handler_s(old_mem), &axo_serv_ignore_handler_s);
    axo_serv_set_str_constraint_handler_s(old_str);
}

TEST(Handlers, InvokersPassArgumentsUnchanged) {
    axo_constraint_handler_t old_mem = axo_serv_set_mem_constraint_handler_s(record_mem);
    axo_constraint_handler_t old_str = axo_serv_set_str_constraint_handler_s(record_str);
    mem_calls.clear();
    str_calls.clear();
    int marker = 0;
    // The invokers call the installed handler directly, with no failing operation behind them, so
    // a non-null pointer and a negative code can be checked too.
    axo_serv_invoke_safe_mem_constraint_handler("m", &marker, -7);
    axo_serv_invoke_safe_str_constraint_handler("s", &marker, 12345);
    ASSERT_EQ(mem_calls.size(), 1u);
    ASSERT_EQ(str_calls.size(), 1u);
    EXPECT_EQ(mem_calls[0].msg, "m");
    EXPECT_EQ(mem_calls[0].ptr, &marker);
    EXPECT_EQ(mem_calls[0].error, -7);
    EXPECT_EQ(str_calls[0].msg, "s");
    EXPECT_EQ(str_calls[0].ptr, &marker);
    EXPECT_EQ(str_calls[0].error, 12345);
    axo_serv_set_mem_constraint_handler_s(old_mem);
    axo_serv_set_str_constraint_handler_s(old_str);
}

} // namespace
