// First calls that could wait for ever: each scenario runs about a second in
// a process of its own, which is killed, failing the test, when it has not
// finished after a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr int kTimeout = 8;

struct Hang : Layout {
    Hang() {
        library();
        copy_out("hang_probe");
        base_set("rec");
    }
    RunResult go(const std::vector<std::string> &args) const {
        std::vector<std::string> argv = {path("hang_probe")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, {}, dir, kTimeout);
    }
};

void expect_finished(const RunResult &r, const std::string &out) {
    EXPECT_FALSE(r.hung) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
}

// A signal handler's first call on a thread that is taking or releasing
// the lock gets in, as any re-entrant first call does.
TEST(Hangs, SignalHandlerFirstCallOnTheLockingThread) {
    Hang h;
    expect_finished(h.go({"signal"}), "signal rounds=1 handler=1 failed=0 looker=1\n");
}

// A plugin's initialisation (inside dlopen, under the dynamic linker's
// lock) makes first calls while another thread resolves names.
TEST(Hangs, PluginInitialisationRacesLookups) {
    Hang h;
    h.copy_out("libfirst_call_plugin.so");
    expect_finished(h.go({"dlopen", h.path("libfirst_call_plugin.so")}), "dlopen opened=1 plugin=1 looker=1\n");
}

// Children forked while another thread is inside first calls can make
// first calls of their own.
TEST(Hangs, ForkDuringFirstCalls) {
    Hang h;
    expect_finished(h.go({"fork"}), "fork children=1 hung=0 failed=0 looker=1\n");
}

// An exit handler that leaves by longjmp leaves the lock free for other
// threads; one that returns ran without the lock and finds it held again.
TEST(Hangs, ExitHandlerLeavesTheLockFree) {
    Hang h;
    const std::string msg = "Vexil AXO FATAL ERROR: Error on loading function NOT_THERE.\n";
    expect_finished(h.go({"longjmp"}), msg + "jumped\nother thread -> 5eb71a7e0badf00d\n" + msg +
                                           "jumped\nother thread -> 5eb71a7e0badf00d\n" + msg +
                                           "handler 2: other thread's first call ok\n"
                                           "resolver -> null, lock held=1\nhandler runs 3\n");
}

// From the process's first call on, a signal handler makes first calls
// while its thread makes first calls: each handler's call runs after the
// one it interrupted, never inside it.
TEST(Hangs, SignalHandlerFirstCallsDuringFirstCalls) {
    Hang h;
    expect_finished(h.go({"signal-calls"}), "signal-calls rounds=1 handler=1 failed=0\n");
}

// A plugin opened on another thread while this one makes a first call:
// its initialisation's first call, or its fork, goes through whichever
// part of the call (and of the library loads in it) it lands in.
TEST(Hangs, PluginOpenedDuringAFirstCall) {
    Hang h;
    h.copy_out("libfirst_call_plugin.so");
    const std::string plugin = h.path("libfirst_call_plugin.so");
    struct Case {
        const char *resolver; // the first call's: the process's first, or the first offload or cluster-FFT one
        const char *mode;     // the plugin's initialisation
    } cases[] = {{"general", "call"}, {"general", "fork"}, {"sycl", "call"}, {"cdft", "call"}, {"sycl", "fork"}};
    h.standins("rec", {"libaxo_sycl.so.3", "libaxo_cdft_core.so.2"});
    for (const Case &c : cases) {
        for (int offset_us : {0, 5, 10, 20, 30, 50, 75, 100, 150, 200, 300, 400, 600, 800, 1000, 1300, 1600}) {
            SCOPED_TRACE(std::string(c.resolver) + " " + c.mode + " at " + std::to_string(offset_us) + " us");
            std::vector<std::string> argv = {h.path("hang_probe"), "window", c.resolver, std::to_string(offset_us),
                                             plugin};
            RunResult r = run(argv, {std::string("AXO_TEST_PLUGIN=") + c.mode}, h.dir, kTimeout);
            expect_finished(r, "window call=1 plugin=1\n");
            if (r.hung)
                return;
        }
    }
}

// A thread cancelled inside a failing first call leaves the lock free;
// without a handler the process still ends with status 2.
TEST(Hangs, CancelledInsideAFailingFirstCall) {
    Hang h;
    const std::string msg = "Vexil AXO FATAL ERROR: Error on loading function NOT_THERE.\n";
    for (const char *handler : {"quiet", "printing"}) {
        SCOPED_TRACE(handler);
        RunResult r = h.go({"cancel", handler});
        EXPECT_FALSE(r.hung) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(msg + ""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("cancelled=1\nother thread -> 5eb71a7e0badf00d\n"), std::string::npos) << r.out;
    }
    RunResult r = h.go({"cancel", "none"});
    EXPECT_FALSE(r.hung) << r.out << r.err;
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, msg);
}

// A layer setter racing the process's first call reports the code that is
// then in force, and the base set was loaded with it.
TEST(Hangs, SetterRacingTheFirstCall) {
    Hang h;
    for (const char *which : {"threading", "interface"}) {
        for (int offset_us = 0; offset_us <= 1600; offset_us += 20) {
            SCOPED_TRACE(std::string(which) + " at " + std::to_string(offset_us) + " us");
            std::vector<std::string> env;
            if (std::string(which) == "interface")
                env.push_back("AXO_INTERFACE_LAYER=GNU");
            RunResult r = run({h.path("hang_probe"), "setter", which, std::to_string(offset_us)}, env, h.dir, kTimeout);
            expect_finished(r, "setter call=1 agrees=1 loaded=1\n");
        }
    }
}

// A first call failing in a directory whose path makes the dynamic
// linker's text too long to keep prints it empty and calls no string
// constraint handler (user code) under the lock.
TEST(Hangs, LoadErrorTooLongToKeep) {
    Layout l;
    // A directory path of 4040 characters, in components of up to 200:
    // the text "<dir>/libaxo_core.so.2: cannot open ..." exceeds 4095.
    std::string rel = "d";
    while (l.dir.size() + 1 + rel.size() < 4040) {
        const size_t n = std::min<size_t>(200, 4040 - l.dir.size() - rel.size() - 2);
        rel.push_back('/');
        rel.append(n, 'd');
    }
    l.library(rel);
    l.copy_out("hang_probe", rel);
    RunResult r = run({l.path(rel + "/hang_probe"), "long-error"}, {}, l.path(rel), kTimeout);
    EXPECT_FALSE(r.hung) << r.out << r.err;
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "VEXIL AXO ERROR: .\nVexil AXO FATAL ERROR: Cannot load libaxo_core.so.2.\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
