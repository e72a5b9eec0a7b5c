// First calls on the least stack a program may give them: a thread created
// with PTHREAD_STACK_MIN and a signal handler on a sysconf(_SC_SIGSTKSZ)
// alternate stack, each in a process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

TEST(SmallStack, FirstCalls) {
    for (const std::string kind : {"thread", "signal"}) {
        const std::string called = "onstack " + kind + " AXO_GET_MAX_THREADS -> ";
        struct Case {
            const char *name;
            bool base_set; // the whole base set laid out, else none of it
            bool handler;  // a returning exit handler installed on the small stack first
            int status;
            std::string out; // '@' stands for the core's failure
        };
        const std::vector<Case> cases = {
            {"resolved", true, false, 0, called + kSent + "\ndone\n"},
            // The setter's own first call fails first, then the entry's: each
            // an exiting stub, so the handler runs twice for each.
            {"base set missing, handler", false, true, 0,
             "@handler 2\nhandler 2\n@handler 2\nhandler 2\n" + called + "0\ndone\n"},
            {"base set missing", false, false, 2, "@"},
        };
        for (const auto &c : cases) {
            Layout l;
            l.library();
            l.probe();
            if (c.base_set)
                l.base_set("rec");
            auto r = run({l.path("probe"), "onstack", kind, c.handler ? "handler" : "nohandler", "AXO_GET_MAX_THREADS"},
                         {}, l.dir);
            std::string want = c.out;
            for (size_t p; (p = want.find('@')) != std::string::npos;)
                want.replace(p, 1, load_failure(l.path(kCore), kCore));
            EXPECT_EQ(r.status, c.status) << kind << ", " << c.name << "\n" << r.err;
            EXPECT_EQ(r.out, want) << kind << ", " << c.name;
            EXPECT_EQ(r.err, "") << kind << ", " << c.name;
        }
    }
}

} // namespace
