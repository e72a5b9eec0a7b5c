// Loader scenarios, each in a process of its own: searches, layer choice,
// failures and their messages, the exit handler, re-entrant first calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// A directory with the library, the probe and a full base set of one variant.
struct Full : Layout {
    explicit Full(const std::string &variant = "plain") {
        library();
        probe();
        base_set(variant);
    }
    // Both vectors are taken by value because they are changed here: the probe's path goes in
    // front as argv[0], and the log variable is added behind the caller's own. With {"getil"} the
    // command becomes <dir>/probe getil, run in dir.
    RunResult go(std::vector<std::string> steps, std::vector<std::string> env = {}) const {
        steps.insert(steps.begin(), path("probe"));
        env.push_back("AXO_TEST_LOG=" + path("opened.log"));
        return run(steps, env, dir);
    }
    // Reads the log that go() names in AXO_TEST_LOG, one line per opened library: name, blank,
    // path. Call it after go().
    std::vector<std::string> opened() const { return lines(read("opened.log")); }
};

// Adds a blank after every name, the last included, so expected strings must end in a blank too.
std::string opened_names(const Full &l) {
    std::string s;
    for (const auto &line : l.opened())
        s += line.substr(0, line.find(' ')) + " ";
    return s;
}

// The first lookup loads all four libraries: core, runtime, threading layer, interface layer. The
// second uses the set already loaded, so the log repeats no name, and it is answered by the core
// instead of the interface layer.
TEST(Loader, FirstLookupOpensBaseSetInOrder) {
    Full l;
    auto r = l.go({"lookup", "axo_standin_id", "lookup", "axo_standin_core_only", "gettl", "getil"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "lookup axo_standin_id -> libaxo_vexil_lp64.so.2\n"
                     "lookup axo_standin_core_only -> libaxo_core.so.2\n"
                     "gettl 0\ngetil 0\ndone\n");
    EXPECT_EQ(opened_names(l), "libaxo_core.so.2 libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2 ");
    for (const auto &line : l.opened())
        EXPECT_NE(line.find(" " + l.dir + "/"), std::string::npos) << line;
}

// One row of the failure table. Status 2 belongs to rows where a fatal condition ends the process,
// 0 to rows whose output reaches "done".
struct FailCase {
    const char *name;
    std::vector<std::string> present; // stand-ins laid out
    std::vector<std::string> steps;
    std::string expected_out; // with dir substituted for @
    int status;
};

// Replaces every @ by the directory. The search starts again from the front after each
// replacement, so dir must not contain @ itself. With dir /t, "@/libaxo_core.so.2" becomes
// "/t/libaxo_core.so.2".
std::string subst(std::string s, const std::string &dir) {
    for (size_t p; (p = s.find('@')) != std::string::npos;)
        s.replace(p, 1, dir);
    return s;
}

TEST(Loader, FailureTable) {
    const std::vector<std::string> all = {kCore, "libvomp5.so", "libaxo_vexil_thread.so.2", "libaxo_vexil_lp64.so.2"};
    auto without = [&](const std::string &lib) {
        std::vector<std::string> v;
        for (auto &x : all)
            if (x != lib)
                v.push_back(x);
        return v;
    };
    // With no handler, a fatal failure prints its messages and ends the process with 2. With a
    // returning handler the run goes on, and the counts matter: installing it while a base library
    // is missing gives two handler calls, the lookup after it one more, hence "handlers 3". The
    // load is tried again at the next lookup, so its messages come again. A missing offload
    // library gives null without a "loading function" message, whereas cdftcore reports both the
    // library and the name, and cdft still finds the name in the base set.
    std::vector<FailCase> cases = {
        {"core missing", without(kCore), {"lookup", "X"}, load_failure("@/libaxo_core.so.2", kCore), 2},
        {"threading layer missing",
         without("libaxo_vexil_thread.so.2"),
         {"lookup", "X"},
         load_failure("@/libaxo_vexil_thread.so.2", "libaxo_vexil_thread.so.2"),
         2},
        {"interface layer missing",
         without("libaxo_vexil_lp64.so.2"),
         {"lookup", "X"},
         load_failure("@/libaxo_vexil_lp64.so.2", "libaxo_vexil_lp64.so.2"),
         2},
        {"runtime missing is no error",
         without("libvomp5.so"),
         {"lookup", "axo_standin_id"},
         "lookup axo_standin_id -> libaxo_vexil_lp64.so.2\ndone\n",
         0},
        {"name in no library",
         all,
         {"lookup", "NOT_THERE"},
         "Vexil AXO FATAL ERROR: Error on loading function NOT_THERE.\n",
         2},
        {"offload library missing", all, {"sycl", "X"}, load_failure("@/libaxo_sycl.so.3", "libaxo_sycl.so.3"), 2},
        {"cluster FFT core missing",
         all,
         {"cdftcore", "X"},
         load_failure("@/libaxo_cdft_core.so.2", "libaxo_cdft_core.so.2"),
         2},
        // With a returning handler (installed first: installing resolves the
        // setter's routine, which loads the base set).
        {"core missing, handler",
         without(kCore),
         {"handler", "AXO_Set_Exit_Handler", "on", "lookup", "X", "handlers"},
         load_failure("@/libaxo_core.so.2", kCore) + "handler 2\nhandler 2\n" +
             load_failure("@/libaxo_core.so.2", kCore) + "handler 2\nlookup X -> null\nhandlers 3\ndone\n",
         0},
        {"name missing, handler",
         all,
         {"handler", "AXO_Set_Exit_Handler", "on", "lookup", "X", "lookup", "X"},
         "Vexil AXO FATAL ERROR: Error on loading function X.\nhandler 2\nlookup X -> null\n"
         "Vexil AXO FATAL ERROR: Error on loading function X.\nhandler 2\nlookup X -> null\ndone\n",
         0},
        {"threading layer missing, handler, twice",
         without("libaxo_vexil_thread.so.2"),
         {"handler", "AXO_Set_Exit_Handler", "on", "lookup", "X", "lookup", "X"},
         load_failure("@/libaxo_vexil_thread.so.2", "libaxo_vexil_thread.so.2") + "handler 2\nhandler 2\n" +
             load_failure("@/libaxo_vexil_thread.so.2", "libaxo_vexil_thread.so.2") + "handler 2\nlookup X -> null\n" +
             load_failure("@/libaxo_vexil_thread.so.2", "libaxo_vexil_thread.so.2") +
             "handler 2\nlookup X -> null\ndone\n",
         0},
        {"interface layer missing, handler",
         without("libaxo_vexil_lp64.so.2"),
         {"handler", "AXO_Set_Exit_Handler", "on", "lookup", "axo_standin_core_only"},
         load_failure("@/libaxo_vexil_lp64.so.2", "libaxo_vexil_lp64.so.2") + "handler 2\nhandler 2\n" +
             load_failure("@/libaxo_vexil_lp64.so.2", "libaxo_vexil_lp64.so.2") +
             "handler 2\nlookup axo_standin_core_only -> null\ndone\n",
         0},
        {"offload library missing, handler: no lookup",
         all,
         {"handler", "AXO_Set_Exit_Handler", "on", "sycl", "X", "sycl", "X"},
         load_failure("@/libaxo_sycl.so.3", "libaxo_sycl.so.3") + "handler 2\nsycl X -> null\n" +
             load_failure("@/libaxo_sycl.so.3", "libaxo_sycl.so.3") + "handler 2\nsycl X -> null\ndone\n",
         0},
        {"offload resolver, base set failing, handler",
         without("libaxo_vexil_thread.so.2"),
         {"sycl", "X"},
         load_failure("@/libaxo_vexil_thread.so.2", "libaxo_vexil_thread.so.2"),
         2},
        {"cluster FFT core missing, handler",
         all,
         {"handler", "AXO_Set_Exit_Handler", "on", "cdftcore", "axo_standin_id", "cdft", "axo_standin_id"},
         load_failure("@/libaxo_cdft_core.so.2", "libaxo_cdft_core.so.2") +
             "handler 2\nVexil AXO FATAL ERROR: Error on loading function axo_standin_id.\nhandler 2\n"
             "cdftcore axo_standin_id -> null\n" +
             load_failure("@/libaxo_cdft_core.so.2", "libaxo_cdft_core.so.2") +
             "handler 2\ncdft axo_standin_id -> libaxo_vexil_lp64.so.2\ndone\n",
         0},
    };
    for (const auto &c : cases) {
        Layout l;
        l.library();
        l.probe();
        l.standins("rec", c.present);
        std::vector<std::string> argv = {l.path("probe")};
        argv.insert(argv.end(), c.steps.begin(), c.steps.end());
        auto r = run(argv, {}, l.dir);
        EXPECT_EQ(r.out, subst(c.expected_out, l.dir)) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST(Loader, OffloadFailureWithHandlerReportsBaseSetOnce) {
    Layout l;
    l.library();
    l.probe();
    // Neither the threading layer nor the offload library is laid out, yet just the threading
    // layer is reported: the base set is loaded first, and its failure ends the offload lookup
    // before the offload library is tried.
    l.standins("rec", {kCore, "libvomp5.so", "libaxo_vexil_lp64.so.2"});
    // The setter's own lookup fails first (threading layer missing): two
    // handler calls; then the offload lookup: base-set messages, one call.
    auto r = run({l.path("probe"), "handler", "AXO_Set_Exit_Handler", "on", "sycl", "X", "handlers"}, {}, l.dir);
    std::string fail = load_failure(l.path("libaxo_vexil_thread.so.2"), "libaxo_vexil_thread.so.2");
    EXPECT_EQ(r.out, fail + "handler 2\nhandler 2\n" + fail + "handler 2\nsycl X -> null\nhandlers 3\ndone\n");
}

TEST(Loader, ThreeAndFourPlaceSearches) {
    {
        // Library in lib/, executable in bin/: the core is found in the
        // executable's directory after the library's directory failed.
        Layout l;
        l.library("lib");
        l.probe("bin");
        l.standins("plain", {kCore}, "bin");
        l.standins("plain", {"libaxo_vexil_thread.so.2", "libaxo_vexil_lp64.so.2"}, "lib");
        auto r =
            run({l.path("bin/probe"), "lookup", "axo_standin_core_only"}, {"AXO_TEST_LOG=" + l.path("log")}, l.dir);
        EXPECT_EQ(r.out, "lookup axo_standin_core_only -> libaxo_core.so.2\ndone\n") << r.err;
        EXPECT_EQ(lines(l.read("log"))[0], kCore + " " + l.path("bin/libaxo_core.so.2"));
    }
    {
        // Third place: the bare name through the dynamic linker's own search.
        Layout l;
        l.library();
        l.probe();
        l.standins("plain", {"libvomp5.so", "libaxo_vexil_thread.so.2", "libaxo_vexil_lp64.so.2"});
        // The core is absent from the directory shared by library and probe, so both directory
        // searches fail and LD_LIBRARY_PATH has to lead to it.
        l.standins("plain", {kCore}, "elsewhere");
        auto r = run({l.path("probe"), "lookup", "axo_standin_core_only"}, {"LD_LIBRARY_PATH=" + l.path("elsewhere")},
                     l.dir);
        EXPECT_EQ(r.out, "lookup axo_standin_core_only -> libaxo_core.so.2\ndone\n") << r.err;
    }
    {
        // The runtime's third place: library dir + ../../../compiler/lib/vexil64/.
        Layout l;
        l.library("a/b/c/lib");
        l.probe("a/b/c/lib");
        l.standins("plain", {kCore, "libaxo_vexil_thread.so.2", "libaxo_vexil_lp64.so.2"}, "a/b/c/lib");
        // From a/b/c/lib three steps up lead to a, so the runtime belongs in
        // a/compiler/lib/vexil64.
        l.standins("plain", {"libvomp5.so"}, "a/compiler/lib/vexil64");
        auto r = run({l.path("a/b/c/lib/probe"), "lookup", "axo_standin_id"}, {"AXO_TEST_LOG=" + l.path("log")}, l.dir);
        EXPECT_EQ(r.status, 0) << r.out;
        auto log = lines(l.read("log"));
        ASSERT_GE(log.size(), 2u);
        // The path is compared as the loader composed it, with the ../ parts unresolved. The
        // runtime is the second library opened, after the core.
        EXPECT_EQ(log[1], "libvomp5.so " + l.path("a/b/c/lib/../../../compiler/lib/vexil64/libvomp5.so"));
    }
    {
        // Loaded by a relative name; the working directory changes before
        // the first lookup: the library's directory is still found.
        Layout l;
        l.library("lib");
        l.probe("x/y");
        l.standins("plain", {kCore, "libvomp5.so", "libaxo_vexil_thread.so.2", "libaxo_vexil_lp64.so.2"}, "lib");
        // The relative lib is meant from l.dir, where the process starts. After the change to /
        // the same name would mean /lib, so the absolute path checked below shows that the new
        // directory was not used.
        auto r = run({l.path("x/y/probe"), "chdir", "/", "lookup", "axo_standin_id"},
                     {"LD_LIBRARY_PATH=lib", "AXO_TEST_LOG=" + l.path("log")}, l.dir);
        EXPECT_EQ(r.out, "lookup axo_standin_id -> libaxo_vexil_lp64.so.2\ndone\n") << r.err;
        EXPECT_EQ(lines(l.read("log"))[0], kCore + " " + l.path("lib/libaxo_core.so.2"));
    }
}

TEST(Loader, ConstructorWithoutWorkingDirectory) {
    Layout l;
    l.library();
    l.probe();
    // The shell removes the directory it stands in and then execs the probe, which thus starts
    // with a working directory that no longer exists. exec also makes the exit status the probe's
    // own.
    auto r = run({"/bin/sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec " + l.path("probe")}, {}, l.dir);
    EXPECT_EQ(r.status, 2);
    // Not even "done" is printed: the process ends early, and its message goes to standard error,
    // unlike the load failures in the table above.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Vexil AXO FATAL ERROR: Cannot load " + l.path("libaxo_rt.so.2") + ".\n");
}

// env and steps are passed to Full::go. opened leaves out the core and joins the names with single
// blanks; it is empty when the steps open no library, as with getil alone.
struct LayerCase {
    std::vector<std::string> env;
    std::vector<std::string> steps;
    std::string expected; // probe output before "done"
    std::string opened;   // threading and interface libraries opened
};

TEST(Loader, LayerChoice) {
    // The rows that load libraries look up this one name; the library that answers shows which
    // interface layer was chosen, or, with cdftcore, that the cluster FFT core was asked.
    const std::string id = "axo_standin_id";
    // Threading codes seen here are 0 for libaxo_vexil_thread, 1 sequential, 2 pgi, 3 gnu and 4
    // rtq. A blank or quote around the value is ignored, but a long run of blanks or the spelling
    // Sequential leads to 0. A setter wins over the environment: with seq set, settl 4 loads the
    // rtq layer, and settl 1 after the load still gives 4. setil refuses 4 with -1 and keeps the
    // first value it accepted, so setil 1 after 3 gives 3. Order counts in the interface variable:
    // "GNU,ILP64" gives 3, "ILP64, GNU" gives 1.
    std::vector<LayerCase> cases = {
        {{"AXO_THREADING_LAYER= 'sequential' "},
         {"lookup", id, "gettl"},
         "lookup " + id + " -> libaxo_vexil_lp64.so.2\ngettl 1\n",
         "libaxo_sequential.so.2 libaxo_vexil_lp64.so.2"},
        {{"AXO_THREADING_LAYER=Sequential"},
         {"lookup", id, "gettl"},
         "lookup " + id + " -> libaxo_vexil_lp64.so.2\ngettl 0\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{"AXO_THREADING_LAYER=SEQUENTIAL_X"},
         {"gettl", "lookup", id, "gettl"},
         "gettl -1\nlookup " + id + " -> libaxo_vexil_lp64.so.2\ngettl 0\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{"AXO_THREADING_LAYER=                             seq"},
         {"lookup", id, "gettl"},
         "lookup " + id + " -> libaxo_vexil_lp64.so.2\ngettl 0\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{"AXO_THREADING_LAYER=pgi"},
         {"lookup", id, "gettl"},
         "lookup " + id + " -> libaxo_vexil_lp64.so.2\ngettl 2\n",
         "libpgmp.so libaxo_pgi_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{"AXO_THREADING_LAYER=RTQ"},
         {"lookup", id},
         "lookup " + id + " -> libaxo_vexil_lp64.so.2\n",
         "librtq.so.2 libaxo_rtq_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{},
         {"settl", "7", "gettl", "lookup", id, "gettl"},
         "settl 7 -> 7\ngettl 7\nlookup " + id + " -> libaxo_vexil_lp64.so.2\ngettl 0\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{"AXO_THREADING_LAYER=seq"},
         {"settl", "4", "lookup", id, "settl", "1"},
         "settl 4 -> 4\nlookup " + id + " -> libaxo_vexil_lp64.so.2\nsettl 1 -> 4\n",
         "librtq.so.2 libaxo_rtq_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{},
         {"setil", "4", "setil", "3", "setil", "1", "lookup", id},
         "setil 4 -> -1\nsetil 3 -> 3\nsetil 1 -> 3\nlookup " + id + " -> libaxo_gf_ilp64.so.2\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_gf_ilp64.so.2"},
        {{"AXO_INTERFACE_LAYER=GNU,ILP64"}, {"getil"}, "getil 3\n", ""},
        {{"AXO_INTERFACE_LAYER=ilp64"}, {"getil"}, "getil 1\n", ""},
        {{"AXO_INTERFACE_LAYER=LP64"}, {"getil"}, "getil 0\n", ""},
        {{"AXO_INTERFACE_LAYER=GNU"},
         {"lookup", id},
         "lookup " + id + " -> libaxo_gf_lp64.so.2\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_gf_lp64.so.2"},
        {{"AXO_INTERFACE_LAYER=ILP64, GNU"}, {"getil"}, "getil 1\n", ""},
        {{"AXO_INTERFACE_LAYER=\"GNU,ILP64\""}, {"getil"}, "getil 3\n", ""},
        {{"AXO_INTERFACE_LAYER=GNU,ILP64"},
         {"cdft", id, "getil"},
         "cdft " + id + " -> libaxo_vexil_lp64.so.2\ngetil 0\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2 libaxo_cdft_core.so.2"},
        {{"AXO_INTERFACE_LAYER=ILP64"},
         {"cdftcore", id, "getil"},
         "cdftcore " + id + " -> libaxo_cdft_core.so.2\ngetil 1\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_ilp64.so.2 libaxo_cdft_core.so.2"},
        // The environment switch does not touch the loader's own variables.
        {{"AXO_THREADING_LAYER=seq", "AXO_INTERFACE_LAYER=ilp64"},
         {"envmode", "1", "lookup", id},
         "lookup " + id + " -> libaxo_vexil_ilp64.so.2\n",
         "libaxo_sequential.so.2 libaxo_vexil_ilp64.so.2"},
        // A GNU OpenMP runtime already in the process makes the probe pick 3.
        {{"AXO_THREADING_LAYER=SEQUENTIAL_X"},
         {"dlopen", "libgomp.so.1", "lookup", id, "gettl"},
         "lookup " + id + " -> libaxo_vexil_lp64.so.2\ngettl 3\n",
         "libaxo_gnu_thread.so.2 libaxo_vexil_lp64.so.2"},
        {{},
         {"dlopen", "libgomp.so.1", "settl", "0", "lookup", id},
         "settl 0 -> 0\nlookup " + id + " -> libaxo_vexil_lp64.so.2\n",
         "libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2"},
    };
    Full l;
    // Needed by the cdft and cdftcore rows. With GNU,ILP64 set, cdft brings the interface code
    // from 3 to 0, while cdftcore leaves the 1 of ILP64 as it is.
    l.standins("plain", {"libaxo_cdft_core.so.2"});
    for (const auto &c : cases) {
        // The rows share one directory. A row that opens nothing leaves no log of its own, so
        // without this the previous row's log would be read as its result.
        std::filesystem::remove(l.path("opened.log"));
        auto r = l.go(c.steps, c.env);
        std::string where = c.env.empty() ? "(no env)" : c.env[0];
        EXPECT_EQ(r.out, c.expected + "done\n") << where << "\n" << r.err;
        std::string opened;
        for (const auto &line : l.opened()) {
            std::string name = line.substr(0, line.find(' '));
            // The core says nothing about the layer choice, so it is left out of the comparison.
            if (name != kCore)
                opened += (opened.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(opened, c.opened) << where;
    }
}

// The handler is installed under one spelling of the setter and removed under another, so both
// must act on the same stored handler. Once it is gone, the same failing lookup ends the process
// and no "done" follows.
TEST(Loader, ExitHandlerInstallAndRemove) {
    Full l("rec");
    // Installed, then removed: the next fatal condition ends the process.
    auto r = l.go({"handler", "axo_set_exit_handler_", "on", "lookup", "X", "handler", "AXO_SET_EXIT_HANDLER", "null",
                   "lookup", "X"});
    EXPECT_EQ(r.out, "Vexil AXO FATAL ERROR: Error on loading function X.\nhandler 2\nlookup X -> null\n"
                     "Vexil AXO FATAL ERROR: Error on loading function X.\n");
    EXPECT_EQ(r.status, 2);
}

TEST(Loader, SelfAnsweredLookupCountsAsNotFound) {
    // An interface layer that links against libaxo_rt.so.2 and lacks the
    // name: dlsym on its handle would find our own stub.
    Full l;
    l.standins("linked", {"libaxo_vexil_lp64.so.2"});
    // The stub called here must not accept itself as the answer: it would then call itself again
    // and again, which is why a hang is ruled out as well.
    auto r = l.go({"call", "AXO_GET_MAX_THREADS"});
    EXPECT_EQ(r.out, "Vexil AXO FATAL ERROR: Error on loading function AXO_GET_MAX_THREADS.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.hung);
}

// A lock that the same thread could not enter twice would hang these runs, so each block checks
// hung first; the output then shows that the inner call got its real result.
TEST(Loader, ReentrantFirstCalls) {
    {
        // Backend initialisation calls an entry point while the loader
        // holds the lock to open it.
        Full l("rec");
        // The variable names a library and, after the colon, the function it calls while being
        // opened. The outer call is what causes the opening.
        auto r = l.go({"call", "AXO_Get_Num_Stripes"}, {"AXO_TEST_INIT_CALL=libaxo_vexil_thread.so.2:AXO_GET_DYNAMIC"});
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("init-call AXO_GET_DYNAMIC -> " + kSent), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("call AXO_Get_Num_Stripes -> " + kSent), std::string::npos) << r.out;
    }
    {
        // A user exit handler, called by a resolver under the lock, makes a
        // first call.
        Full l("rec");
        // callinghandler names the function the exit handler calls. Its result is printed between
        // "handler 2" and the null result, so the inner call is finished before the outer lookup
        // returns.
        auto r = l.go({"callinghandler", "AXO_GET_MAX_THREADS", "lookup", "NOT_THERE"});
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.out, "Vexil AXO FATAL ERROR: Error on loading function NOT_THERE.\nhandler 2\n"
                         "call AXO_GET_MAX_THREADS -> " +
                             kSent + "\nlookup NOT_THERE -> null\ndone\n");
    }
    {
        // exit runs under the lock; an atexit handler makes a first call.
        Full l("rec");
        // No exit handler is installed, so the lookup is fatal and the atexit function runs during
        // exit. Its call must succeed, and the status must stay 2.
        auto r = l.go({"atexit", "AXO_GET_MAX_THREADS", "lookup", "NOT_THERE"});
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "Vexil AXO FATAL ERROR: Error on loading function NOT_THERE.\n"
                         "call AXO_GET_MAX_THREADS -> " +
                             kSent + "\n");
    }
}

TEST(Loader, RacingFirstCalls) {
    Full l("rec");
    // A process has just one first call, so each round starts a new process; repeating gives the
    // timing more chances to vary.
    for (int round = 0; round < 3; ++round) {
        auto r = l.go({"race", "16", "AXO_GET_MAX_THREADS"});
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.out, "race 16 AXO_GET_MAX_THREADS -> " + kSent + " same=1\ndone\n") << r.err;
    }
}

} // namespace
