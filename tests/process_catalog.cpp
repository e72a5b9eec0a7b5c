// Catalog texts whose conversions cannot be classified: the built-in text
// is used, and the scan stays inside its buffer (the catalog is outside
// input).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Entries 1, 3, 4 and 1430 carry a conversion stretched by repeated stars, dollars or length
// letters; entries 2 and 1257 are ordinary. One probe process fetches all six, so the output shows
// that the fallback is decided for each message and does not discard the rest of the catalog.
TEST(Catalog, OverlongConversionsFallBackToBuiltInTexts) {
    Layout l;
    l.library();
    l.probe();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // source before gencat reads it.
    std::ofstream(l.path("axo_msg.msg")) << "$set 1\n"
                                            "1 Long %" +
                                                std::string(15, '*') +
                                                "\n"
                                                "3 Long %" +
                                                std::string(15, '$') +
                                                "\n"
                                                "4 Long %" +
                                                std::string(15, 'l') +
                                                "\n"
                                                "1430 Long %" +
                                                std::string(16, 'h') +
                                                "s.\n"
                                                // Classifiable texts are still used.
                                                "2 Catalog %-10s or %.3s\n"
                                                "1257 Catalog %lli %lli %lli\n";
    // A failure has to stop the test here: with no catalog, the first four messages would show
    // built-in texts anyway and prove nothing.
    auto g = run({"/usr/bin/gencat", l.path("axo_msg.cat"), l.path("axo_msg.msg")}, {}, l.dir);
    ASSERT_EQ(g.status, 0) << g.err;
    // Each getmsg step takes three values. Message 1 gets a.so filled in, while the steps with 0
    // and - print the text with its conversions left as they stand.
    auto r = run({l.path("probe"), "getmsg", "1", "1", "a.so",   "getmsg", "3", "0", "-",      "getmsg", "4", "0", "-",
                  "getmsg",        "1430",   "0", "-", "getmsg", "2",      "0", "-", "getmsg", "1257",   "0", "-"},
                 {"NLSPATH=" + l.dir + "/%N"}, l.dir);
    EXPECT_EQ(r.out, "getmsg [Vexil AXO FATAL ERROR: Cannot load a.so.]\n"
                     "getmsg [Vexil AXO FATAL ERROR: Error on loading function %s.]\n"
                     "getmsg [Vexil AXO WARNING: This processor is not optimized for the %s code path of Vexil AXO; "
                     "performance may be lower than expected.]\n"
                     "getmsg [VEXIL AXO ERROR: %s.]\n"
                     "getmsg [Catalog %-10s or %.3s]\n"
                     "getmsg [Catalog %lli %lli %lli]\n"
                     "done\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace
