// First calls that could wait for ever: each scenario runs about a second in
// a process of its own, which is killed, failing the test, when it has not
// finished after a few seconds.
#include <gtest/gtest.h>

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

} // namespace
