// Formatted input and output: bounded formatters, the cursor formatter, the
// line printer and the pass-through wrappers.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "axo_core.h"

namespace {

// Fill and canary differ, and neither is a NUL or a letter from text_of, so a stray byte can be
// told from what was there before.
constexpr char kFill = '#';
constexpr char kCanary = '~';
// A write of up to 16 bytes past the tested size still lands inside the vector and shows up as a
// changed canary.
constexpr size_t kCanaryLen = 16;

// A destination of n bytes of kFill, followed by a canary.
struct Buf {
    // The vector starts as all canary and its first n bytes are then overwritten with fill:
    // Buf(10) holds 26 bytes, 10 of '#' and 16 of '~'.
    explicit Buf(size_t n) : size(n), bytes(n + kCanaryLen, kCanary) { memset(bytes.data(), kFill, n); }
    char *p() { return bytes.data(); }
    bool canary_intact() const {
        return std::string(bytes.begin() + size, bytes.end()) == std::string(kCanaryLen, kCanary);
    }
    // Even a lone terminating NUL counts as a change, so this is stricter than checking for an
    // empty string.
    bool untouched() const { return std::string(bytes.begin(), bytes.begin() + size) == std::string(size, kFill); }
    size_t size;
    std::vector<char> bytes;
};

// Repeats a to z, so a cut text shows where it was cut: text_of(12) is "abcdefghijkl".
std::string text_of(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// A va_list can only be started inside a variadic function, so this gives the tests a plain call
// to the va_list form.
int call_vsprintf(char *dest, size_t dmax, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = axo_serv_vsprintf_s(dest, dmax, format, ap);
    va_end(ap);
    return r;
}

int call_vsnprintf(char *dest, size_t dmax, size_t count, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = axo_serv_vsnprintf_s(dest, dmax, count, format, ap);
    va_end(ap);
    return r;
}

// Everything written to a stream so far.
std::string contents(FILE *f) {
    // The stream was just written, so it must be flushed and repositioned before it can be read.
    // Reading leaves the position at the end.
    fflush(f);
    rewind(f);
    std::string s;
    int c;
    // c is an int so that EOF stays distinct from every byte value.
    while ((c = fgetc(f)) != EOF)
        s += static_cast<char>(c);
    return s;
}

// --- axo_serv_sprintf_s / axo_serv_vsprintf_s ----------------------------------------

struct SprintfCase {
    // dmax counts the terminating NUL: with dmax 4, three characters fit and four give -1 and an
    // empty string.
    size_t dmax;
    size_t len;
    int want;
    const char *state; // expected string; "" for an emptied buffer
};

TEST(Sprintf, FitsOrLeavesEmptyString) {
    const SprintfCase cases[] = {
        {4, 3, 3, "abc"}, {4, 4, -1, ""}, {4, 10, -1, ""}, {10, 2, 2, "ab"}, {1, 0, 0, ""}, {1, 1, -1, ""},
    };
    // Each case runs through both the variadic and the va_list entry point, which must agree.
    for (bool va : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << (va ? "v " : "") << "dmax " << c.dmax << " len " << c.len);
            Buf b(c.dmax);
            const std::string t = text_of(c.len);
            int r =
                va ? call_vsprintf(b.p(), c.dmax, "%s", t.c_str()) : axo_serv_sprintf_s(b.p(), c.dmax, "%s", t.c_str());
            EXPECT_EQ(r, c.want);
            EXPECT_STREQ(b.p(), c.state);
            // For dmax 10 and "ab" the terminator sits at index 2, yet index 9 must also have
            // changed from '#' to NUL. Callers can rely on the last byte being NUL whether or not
            // the text fits.
            EXPECT_EQ(b.p()[c.dmax - 1], '\0') << "last byte of the buffer";
            EXPECT_TRUE(b.canary_intact());
        }
    }
}

TEST(Sprintf, BadArgumentsWriteNothing) {
    Buf b(8);
    // All four calls share one buffer, so the single check at the end covers every one of them. A
    // null format or a zero size must not even store a NUL.
    EXPECT_EQ(axo_serv_sprintf_s(b.p(), 0, "%s", "x"), -1);
    EXPECT_EQ(axo_serv_sprintf_s(b.p(), 8, nullptr), -1);
    EXPECT_EQ(axo_serv_sprintf_s(nullptr, 8, "x"), -1);
    EXPECT_EQ(call_vsprintf(b.p(), 8, nullptr), -1);
    EXPECT_TRUE(b.untouched());
    EXPECT_TRUE(b.canary_intact());
}

TEST(Sprintf, EncodingErrorLeavesEmptyString) {
    // A wide character with no multibyte form in the C locale.
    const wchar_t bad[] = {0x100, 0};
    Buf b(8);
    // The 'x' converts before the wide character fails, so an empty result shows that no partial
    // text is left behind.
    EXPECT_EQ(axo_serv_sprintf_s(b.p(), 8, "x%ls", bad), -1);
    EXPECT_EQ(b.p()[0], '\0');
    EXPECT_TRUE(b.canary_intact());
}

TEST(Sprintf, FormatsArguments) {
    Buf b(32);
    // The result excludes the NUL: 2 + 1 + 2 + 1 + 1 + 1 + 4 = 12.
    EXPECT_EQ(axo_serv_sprintf_s(b.p(), 32, "%d-%s-%c-%.2f", 42, "xy", 'z', 1.5), 12);
    EXPECT_STREQ(b.p(), "42-xy-z-1.50");
}

// --- axo_serv_snprintf_s / axo_serv_vsnprintf_s ------------------------------------------

struct SnprintfCase {
    // dmax is the buffer size with the NUL, count the most characters to keep without it. When
    // count is below dmax, a longer text is cut to count characters; otherwise a text that does
    // not fit empties the buffer. Both return -1, so only the buffer tells them apart: with dmax
    // 10 and 10 characters, count 9 keeps nine and count 10 keeps none.
    size_t dmax;
    size_t count;
    size_t len;
    int want;
    const char *state;
};

TEST(Snprintf, CountAndBufferLimits) {
    const size_t all = SIZE_MAX;
    const SnprintfCase cases[] = {
        {10, 3, 6, -1, "abc"},          // cut by count: keeps the first count characters
        {10, 20, 12, -1, ""},           // does not fit the buffer
        {10, all, 12, -1, "abcdefghi"}, // count all bits set: keeps dmax-1 characters
        {10, all - 1, 12, -1, ""},      // count + 1 would wrap; still the buffer limit
        {10, 5, 5, 5, "abcde"},
        {10, 20, 3, 3, "abc"},
        {10, 9, 9, 9, "abcdefghi"},
        {10, 10, 9, 9, "abcdefghi"},
        {10, 10, 10, -1, ""},
        {10, 9, 10, -1, "abcdefghi"},
        {10, 0, 0, 0, ""},
        {10, 0, 1, -1, ""},
        {10, all, 9, 9, "abcdefghi"},
    };
    for (bool va : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (va ? "v " : "") << "dmax " << c.dmax << " count " << c.count << " len " << c.len);
            Buf b(c.dmax);
            const std::string t = text_of(c.len);
            int r = va ? call_vsnprintf(b.p(), c.dmax, c.count, "%s", t.c_str())
                       : axo_serv_snprintf_s(b.p(), c.dmax, c.count, "%s", t.c_str());
            EXPECT_EQ(r, c.want);
            EXPECT_STREQ(b.p(), c.state);
            EXPECT_TRUE(b.canary_intact());
        }
    }
}

TEST(Snprintf, CountBelowBufferWritesNoMoreThanCountPlusOne) {
    Buf b(10);
    EXPECT_EQ(axo_serv_snprintf_s(b.p(), 10, 3, "%s", "abcdef"), -1);
    // The length 10 is given because the expected bytes contain a NUL. Three characters and the
    // NUL take four bytes and the other six keep their fill, so unlike the sprintf form the last
    // byte is not written here.
    EXPECT_EQ(std::string(b.p(), 10), std::string("abc\0######", 10));
}

TEST(Snprintf, BadArgumentsWriteNothing) {
    Buf b(8);
    EXPECT_EQ(axo_serv_snprintf_s(b.p(), 0, 4, "x"), -1);
    EXPECT_EQ(axo_serv_snprintf_s(b.p(), 8, 4, nullptr), -1);
    EXPECT_EQ(axo_serv_snprintf_s(nullptr, 8, 4, "x"), -1);
    EXPECT_EQ(call_vsnprintf(b.p(), 8, 4, nullptr), -1);
    EXPECT_TRUE(b.untouched());
}

// --- axo_serv_sprintf_char_s ----------------------------------------------------------------

TEST(SprintfChar, CursorAdvancesAndCutsAtRoom) {
    Buf b(6); // room 5 plus the NUL
    size_t room = 5;
    // The returned pointer stands on the new NUL, so the next call overwrites it and appends. room
    // goes down by the characters written, 5 - 3 = 2, and never counts the NUL.
    char *p = axo_serv_sprintf_char_s(b.p(), &room, "%s", "abc");
    EXPECT_EQ(p, b.p() + 3);
    EXPECT_EQ(room, 2u);
    EXPECT_STREQ(b.p(), "abc");

    // Only "de" of "def" fits in the remaining 2. The cut is not signalled by the return value;
    // the caller just sees room at 0.
    p = axo_serv_sprintf_char_s(p, &room, "%s", "def");
    EXPECT_EQ(p, b.p() + 5);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(*p, '\0');
    EXPECT_STREQ(b.p(), "abcde");

    // Once room is 0, further calls leave cursor, room and text as they are, so a chain of calls
    // needs no check between them.
    p = axo_serv_sprintf_char_s(p, &room, "%s", "ghi");
    EXPECT_EQ(p, b.p() + 5);
    EXPECT_EQ(room, 0u);
    EXPECT_STREQ(b.p(), "abcde");
    EXPECT_TRUE(b.canary_intact());
}

TEST(SprintfChar, RoomZeroWritesOnlyNul) {
    // One byte is the smallest buffer that works with room 0, since the NUL is stored in addition
    // to room.
    Buf b(1);
    size_t room = 0;
    EXPECT_EQ(axo_serv_sprintf_char_s(b.p(), &room, "xyz"), b.p());
    EXPECT_EQ(b.p()[0], '\0');
    EXPECT_EQ(room, 0u);
    EXPECT_TRUE(b.canary_intact());
}

TEST(SprintfChar, ExactFitAndEmptyText) {
    Buf b(4);
    size_t room = 3;
    char *p = axo_serv_sprintf_char_s(b.p(), &room, "%d", 123);
    EXPECT_EQ(p, b.p() + 3);
    EXPECT_EQ(room, 0u);
    EXPECT_STREQ(b.p(), "123");
    EXPECT_TRUE(b.canary_intact());

    Buf e(4);
    room = 3;
    // Empty text leaves the cursor and room alone but still replaces the '#' at the cursor with a
    // NUL.
    EXPECT_EQ(axo_serv_sprintf_char_s(e.p(), &room, "%s", ""), e.p());
    EXPECT_EQ(room, 3u);
    EXPECT_EQ(e.p()[0], '\0');
}

TEST(SprintfChar, NullFormatConsumesWholeRoomAndWritesNothing) {
    Buf b(8);
    size_t room = 7;
    // The cursor jumps by the full room of 7 to the last byte of the buffer, and no NUL is stored
    // there or at the start, so the buffer holds no string after this call.
    EXPECT_EQ(axo_serv_sprintf_char_s(b.p(), &room, nullptr), b.p() + 7);
    EXPECT_EQ(room, 0u);
    EXPECT_TRUE(b.untouched());
}

// --- axo_serv_fprintf_s -----------------------------------------------------------------------

TEST(FprintfLine, WritesWholeTextOrNothing) {
    struct Case {
        size_t len;
        bool written;
    };
    // The limit lies between 1023 and 1024 characters. A longer text is dropped whole, not cut,
    // and gives -1.
    const Case cases[] = {{0, true}, {5, true}, {1023, true}, {1024, false}, {5000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len);
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        const std::string t = text_of(c.len);
        int r = axo_serv_fprintf_s(f, "%s", t.c_str());
        if (c.written) {
            EXPECT_GE(r, 0);
            EXPECT_EQ(contents(f), t);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(contents(f), "");
        }
        fclose(f);
    }
}

TEST(FprintfLine, NullFormatAndWriteErrorFail) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(axo_serv_fprintf_s(f, nullptr), -1);
    EXPECT_EQ(contents(f), "");
    fclose(f);

    // A stream opened for reading only makes the write itself fail, although the format and text
    // are fine.
    FILE *ro = fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(axo_serv_fprintf_s(ro, "text %d", 1), -1);
    fclose(ro);
}

// --- pass-through wrappers ------------------------------------------------------------------

int call_vfprintf(FILE *f, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = axo_serv_vfprintf_s(f, format, ap);
    va_end(ap);
    return r;
}

// err picks the stderr form, otherwise the stdout form; neither takes a stream argument.
int call_vstd(bool err, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = err ? axo_serv_vfprintf_stderr_s(format, ap) : axo_serv_vfprintf_stdout_s(format, ap);
    va_end(ap);
    return r;
}

TEST(Wrappers, VfprintfReturnsCharacterCount) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(call_vfprintf(f, "%s=%d", "n", 17), 4);
    EXPECT_EQ(contents(f), "n=17");
    fclose(f);
}

// The standard streams are read at each call, so a replaced stream is used.
TEST(Wrappers, StandardStreamPrintersUseCurrentStreams) {
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    fflush(stdout);
    fflush(stderr);
    FILE *old_out = stdout;
    FILE *old_err = stderr;
    // Assigning to stdout and stderr works with glibc, where they are plain variables; the C
    // standard does not promise it.
    stdout = out;
    stderr = err;
    const int r1 = axo_serv_printf_s("a%d", 1);
    const int r2 = axo_serv_fprintf_stdout_s("b%d", 22);
    const int r3 = call_vstd(false, "c%s", "x");
    const int r4 = axo_serv_fprintf_stderr_s("d%d", 333);
    const int r5 = call_vstd(true, "e");
    // The streams are put back before any check runs, because gtest prints failures to stdout and
    // the message would otherwise end up in the temporary file. That is why the results are kept
    // in r1 to r5.
    stdout = old_out;
    stderr = old_err;
    EXPECT_EQ(r1, 2);
    EXPECT_EQ(r2, 3);
    EXPECT_EQ(r3, 2);
    EXPECT_EQ(r4, 4);
    EXPECT_EQ(r5, 1);
    // The three stdout printers must share one stream and keep call order.
    EXPECT_EQ(contents(out), "a1b22cx");
    EXPECT_EQ(contents(err), "d333e");
    fclose(out);
    fclose(err);
}

TEST(Wrappers, Scanning) {
    int n = 0;
    char word[16] = {};
    // The width 15 leaves one byte of word[16] for the NUL. The result counts converted fields.
    EXPECT_EQ(axo_serv_sscanf_s("42 hello", "%d %15s", &n, word), 2);
    EXPECT_EQ(n, 42);
    EXPECT_STREQ(word, "hello");
    // Input that ends before the first conversion gives EOF, not 0.
    EXPECT_EQ(axo_serv_sscanf_s("", "%d", &n), EOF);

    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("7 x9", f);
    // Needed both to go back to the start and to switch the stream from writing to reading.
    rewind(f);
    int a = 0, b = 0;
    EXPECT_EQ(axo_serv_fscanf_s(f, "%d x%d", &a, &b), 2);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 9);
    fclose(f);
}

TEST(Wrappers, OpenAndClose) {
    EXPECT_EQ(axo_serv_fopen("/nonexistent-dir/none", "r"), nullptr);

    char path[] = "/tmp/axo_fmt_XXXXXX";
    // mkstemp replaces the X characters in place, so path has to be a writable array. Only the
    // created file's name is needed, so the descriptor is closed at once.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE *f = axo_serv_fopen(path, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_GE(axo_serv_fprintf_s(f, "%s", "line"), 0);
    EXPECT_EQ(axo_serv_fclose(f), 0);
    // Reads through a second stream, so the text is found only if axo_serv_fclose flushed it to
    // the file.
    FILE *r = fopen(path, "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(contents(r), "line");
    fclose(r);
    unlink(path);
}

} // namespace
