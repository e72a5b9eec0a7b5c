// Message service and environment access, each case in a process of its own
// (the catalog is opened once per process and LANG may be rewritten).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Starts a probe program as a child process and compares what it prints with fixed text, for
// message lookup and for reading environment variables. A test hands go() a flat list of steps,
// which the probe carries out in order within one process, so a LANG rewritten by one step is seen
// by the next. catalog() compiles message text in the same directory, and the string it returns
// has to be passed to go() as an environment entry.
struct Probe : Layout {
    Probe() {
        library();
        probe();
    }
    RunResult go(std::vector<std::string> steps, std::vector<std::string> env = {}) const {
        steps.insert(steps.begin(), path("probe"));
        return run(steps, env, dir);
    }
    // Builds axo_msg.cat from message source text; returns the NLSPATH to use.
    std::string catalog(const std::string &source) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before gencat reads it.
        std::ofstream(path("axo_msg.msg")) << source;
        auto r = run({"/usr/bin/gencat", path("axo_msg.cat"), path("axo_msg.msg")}, {}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        // %N stands for the name handed to catopen, so a lookup of axo_msg.cat resolves to the
        // file just built.
        return "NLSPATH=" + dir + "/%N";
    }
};

TEST(Messages, BuiltInTexts) {
    Probe p;
    // For msg the first number picks the stream (0 stdout, 1 stderr) and the second the message.
    // For getmsg the first is the message, and a second number of 0 leaves %s unfilled.
    struct Case {
        std::vector<std::string> steps;
        std::string out, err;
    } cases[] = {
        {{"msg", "1", "1", "libaxo_core.so.2"}, "done\n", "Vexil AXO FATAL ERROR: Cannot load libaxo_core.so.2.\n"},
        {{"msg", "0", "3", "NAME"}, "Vexil AXO FATAL ERROR: Error on loading function NAME.\ndone\n", ""},
        {{"msg", "1", "0", "x"}, "done\n", "\n"},
        {{"msg", "0", "1430", std::string(600, 'x')}, "\ndone\n", ""},
        {{"getmsg", "0", "1", "x"}, "getmsg []\ndone\n", ""},
        {{"getmsg", "1", "0", "x"}, "getmsg [Vexil AXO FATAL ERROR: Cannot load %s.]\ndone\n", ""},
        {{"getmsg", "1", "1", "lib.so"}, "getmsg [Vexil AXO FATAL ERROR: Cannot load lib.so.]\ndone\n", ""},
        {{"getmsg", "1430", "1", "why"}, "getmsg [VEXIL AXO ERROR: why.]\ndone\n", ""},
    };
    for (const auto &c : cases) {
        auto r = p.go(c.steps);
        EXPECT_EQ(r.out, c.out) << c.steps[0] << " " << c.steps[2];
        EXPECT_EQ(r.err, c.err) << c.steps[0] << " " << c.steps[2];
    }
}

TEST(Messages, LangIsShortenedOnceWhenNoCatalog) {
    Probe p;
    auto r = p.go({"lang", "getmsg", "3", "1", "f", "lang"}, {"LANG=xx_YY.UTF-8"});
    EXPECT_EQ(r.out,
              "LANG=xx_YY.UTF-8\ngetmsg [Vexil AXO FATAL ERROR: Error on loading function f.]\nLANG=xx_YY\ndone\n");
    // At 66 characters this value is expected to come back whole, unlike the short one above.
    std::string longlang = std::string(60, 'a') + ".UTF-8";
    r = p.go({"getmsg", "3", "1", "f", "lang"}, {"LANG=" + longlang});
    EXPECT_EQ(r.out, "getmsg [Vexil AXO FATAL ERROR: Error on loading function f.]\nLANG=" + longlang + "\ndone\n");
    // No message request, no change.
    r = p.go({"lang"}, {"LANG=xx_YY.UTF-8"});
    EXPECT_EQ(r.out, "LANG=xx_YY.UTF-8\ndone\n");
}

TEST(Messages, CatalogTextsWithMatchingConversions) {
    Probe p;
    // Message 3 has %d where the built-in text takes a string. In 1430, %-20s is still a string
    // conversion and only pads, so "e" is followed by 19 spaces.
    std::string nls = p.catalog("$set 1\n"
                                "1 Catalog: cannot load %s.\n"
                                "3 Catalog: function %d is bad.\n"
                                "1430 Catalog: %-20s!\n");
    auto r =
        p.go({"getmsg", "1", "1", "a.so", "getmsg", "3", "1", "f", "getmsg", "1430", "1", "e", "getmsg", "6", "0", "-"},
             {nls});
    EXPECT_EQ(r.out, "getmsg [Catalog: cannot load a.so.]\n"
                     // Conversions differ from the built-in text: the built-in text is used.
                     "getmsg [Vexil AXO FATAL ERROR: Error on loading function f.]\n"
                     "getmsg [Catalog: e                   !]\n"
                     // Not in the catalog: the built-in default.
                     "getmsg [Vexil AXO ERROR: Parameter %d was incorrect on entry to %s.]\n"
                     "done\n");
}

TEST(Messages, CatalogFoundAfterLangIsShortened) {
    Probe p;
    // %L is taken from LANG, so a search with xx_YY.UTF-8 finds no such directory; only after LANG
    // is cut to xx_YY does it lead here.
    p.mkdir("xx_YY");
    std::ofstream(p.path("m.msg")) << "$set 1\n1 Shortened %s\n";
    ASSERT_EQ(run({"/usr/bin/gencat", p.path("xx_YY/axo_msg.cat"), p.path("m.msg")}).status, 0);
    auto r = p.go({"getmsg", "1", "1", "z", "lang"}, {"LANG=xx_YY.UTF-8", "NLSPATH=" + p.dir + "/%L/%N"});
    EXPECT_EQ(r.out, "getmsg [Shortened z]\nLANG=xx_YY\ndone\n");
}

TEST(Environment, ReadingAndTheSwitch) {
    Probe p;
    std::vector<std::string> env = {"FIVE=abcde", "EMPTY=", "LANG=C", "LD_LIBRARY_PATH=/x"};
    struct Case {
        std::vector<std::string> steps;
        // The number after the arrow is the value's length, negated when value and NUL do not fit:
        // abcde needs 6 bytes, so size 5 gives -5 and an empty buffer. Size 0 leaves the buffer
        // alone, hence canary.
        std::string out;
    } cases[] = {
        {{"getenv", "FIVE", "6"}, "getenv FIVE 6 -> 5 [abcde]"},
        {{"getenv", "FIVE", "5"}, "getenv FIVE 5 -> -5 []"},
        {{"getenv", "FIVE", "0"}, "getenv FIVE 0 -> -5 [canary]"},
        {{"getenv", "UNSET_VAR", "0"}, "getenv UNSET_VAR 0 -> 0 [canary]"},
        {{"getenv", "UNSET_VAR", "8"}, "getenv UNSET_VAR 8 -> 0 []"},
        {{"getenv", "EMPTY", "8"}, "getenv EMPTY 8 -> 0 []"},
        {{"getenv", "FIVE", "5000"}, "getenv FIVE 5000 -> 5 [abcde]"},
        {{"envmode", "1", "getenv", "FIVE", "8"}, "getenv FIVE 8 -> 0 []"},
        {{"envmode", "1", "getenv", "LANG", "8"}, "getenv LANG 8 -> 1 [C]"},
        {{"envmode", "1", "getenv", "LD_LIBRARY_PATH", "8"}, "getenv LD_LIBRARY_PATH 8 -> 2 [/x]"},
        {{"envmode", "1", "getenv", "lang", "8"}, "getenv lang 8 -> 0 []"},
        {{"envmode", "-1", "getenv", "FIVE", "8"}, "getenv FIVE 8 -> 5 [abcde]"},
    };
    for (const auto &c : cases) {
        // A new process per row keeps an envmode step from affecting the rows after it.
        auto r = p.go(c.steps, env);
        EXPECT_EQ(r.out, c.out + "\ndone\n");
    }
    // A value longer than the bounded copy's limit, with a larger buffer.
    auto r = p.go({"getenv", "BIG", "5000"}, {"BIG=" + std::string(4200, 'v')});
    EXPECT_EQ(r.out, "getenv BIG 5000 -> -4096 []\ndone\n");
}

} // namespace
