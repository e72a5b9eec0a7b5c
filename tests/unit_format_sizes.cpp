// Bounded formatters given a size no object can have: a constraint
// violation, reported through the string constraint handler.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "axo_core.h"

namespace {

// One call of the constraint handler. The message is held as a std::string, so it is compared by
// content.
struct Report {
    std::string msg;
    void *ptr;
    int error;
};
// Shared by record and the tests, since the handler's parameters leave no place for a context
// pointer. Each test clears it before the calls it checks.
std::vector<Report> reports;

void record(const char *msg, void *ptr, int error) { reports.push_back({msg, ptr, error}); }

int vsprintf_of(char *dest, size_t dmax, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = axo_serv_vsprintf_s(dest, dmax, format, ap);
    va_end(ap);
    return r;
}

int vsnprintf_of(char *dest, size_t dmax, size_t count, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = axo_serv_vsnprintf_s(dest, dmax, count, format, ap);
    va_end(ap);
    return r;
}

// The shift clears the top bit, so kMax + 1 is the smallest size that must be refused.
constexpr size_t kMax = SIZE_MAX >> 1; // the largest size an object may have

TEST(FormatSizes, AboveTheLargestObjectSizeWritesNothing) {
    struct Case {
        const char *what;
        size_t dmax, count; // count 0: the form without one
        const char *msg;
    } cases[] = {
        {"sprintf_s", SIZE_MAX, 0, "sprintf_s: dmax exceeds max"},
        {"sprintf_s", kMax + 1, 0, "sprintf_s: dmax exceeds max"},
        {"vsprintf_s", SIZE_MAX, 0, "sprintf_s: dmax exceeds max"},
        {"snprintf_s", SIZE_MAX, SIZE_MAX, "snprintf_s: dmax exceeds max"},
        {"snprintf_s", kMax + 1, 3, "snprintf_s: dmax exceeds max"},
        {"vsnprintf_s", SIZE_MAX, SIZE_MAX, "snprintf_s: dmax exceeds max"},
    };
    // The setter returns the previous handler, which is put back at the end so that later tests in
    // the process do not report into this list.
    axo_constraint_handler_t old = axo_serv_set_str_constraint_handler_s(record);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " dmax " << c.dmax << " count " << c.count);
        reports.clear();
        char bytes[24];
        memset(bytes, '#', sizeof bytes);
        // Leaves 8 bytes before buf and 16 from it on; the whole 24 are compared afterwards, so a
        // write on either side shows.
        char *buf = bytes + 8; // room on both sides to see a stray write
        std::string w = c.what;
        int r = w == "sprintf_s"    ? axo_serv_sprintf_s(buf, c.dmax, "%s", "abc")
                : w == "vsprintf_s" ? vsprintf_of(buf, c.dmax, "%s", "abc")
                : w == "snprintf_s" ? axo_serv_snprintf_s(buf, c.dmax, c.count, "%s", "abc")
                                    : vsnprintf_of(buf, c.dmax, c.count, "%s", "abc");
        EXPECT_EQ(r, -1);
        EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(sizeof bytes, '#'));
        // Exactly one report per call is required, and the test must stop otherwise because
        // reports[0] is read next. The va_list forms report under the plain names, sprintf_s and
        // snprintf_s.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].msg, c.msg);
        EXPECT_EQ(reports[0].ptr, nullptr);
        EXPECT_EQ(reports[0].error, AXO_ESLEMAX);
    }
    axo_serv_set_str_constraint_handler_s(old);
}

TEST(FormatSizes, TheLargestObjectSizeIsAccepted) {
    // Only count + 1 bytes are used, so the claim is never touched.
    char buf[8];
    memset(buf, '#', sizeof buf);
    reports.clear();
    axo_constraint_handler_t old = axo_serv_set_str_constraint_handler_s(record);
    // The buffer really has 8 bytes while kMax is claimed. With count 3 only "abc" and its NUL are
    // stored, and the other four bytes keep their '#'. Filling up to dmax would run far past the
    // array.
    EXPECT_EQ(axo_serv_snprintf_s(buf, kMax, 3, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string("abc\0####", 8));
    EXPECT_EQ(axo_serv_snprintf_s(buf, kMax, 5, "%s", "ab"), 2);
    EXPECT_STREQ(buf, "ab");
    // Cutting the text returned -1 above, yet it is not a constraint violation and must not reach
    // the handler.
    EXPECT_TRUE(reports.empty());
    axo_serv_set_str_constraint_handler_s(old);
}

} // namespace
