// Opening of the offload library: host CBLAS calls never open it (nor the
// cluster FFT core); the first offload call opens it after the base set, and
// only it answers the offload routine.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "harness.h"
#include "manifest.h"

namespace {

const std::string kBaseSet = "libaxo_core.so.2 libvomp5.so libaxo_vexil_thread.so.2 libaxo_vexil_lp64.so.2 ";

// Recording stand-ins for the base set, the offload library and the cluster
// FFT core; the interface layer answers the offload names as well.
struct OffloadDir : Layout {
    OffloadDir() {
        library();
        probe();
        copy_out("caller_c_cblas");
        base_set("rec");
        standins("dual", {"libaxo_vexil_lp64.so.2"});
        standins("rec", {"libaxo_sycl.so.3", "libaxo_cdft_core.so.2"});
    }
    RunResult go(const std::string &program, std::vector<std::string> args) const {
        args.insert(args.begin(), path(program));
        return run(args, {"AXO_TEST_LOG=" + path("opened.log")}, dir);
    }
    // The opened libraries (and marks) in order, each checked to lie here.
    std::string opened() const {
        std::string s;
        for (const auto &line : lines(read("opened.log"))) {
            std::string name = line.substr(0, line.find(' '));
            if (name != "mark") {
                EXPECT_EQ(line, name + " " + path(name));
            }
            s += name + " ";
        }
        return s;
    }
};

const std::string kHostOut = "cblas_dgemm: cblas_dgemm from libaxo_vexil_lp64.so.2, 12 as passed\n"
                             "cblas_cdotc_sub: cblas_cdotc_sub from libaxo_vexil_lp64.so.2, 6 as passed\n"
                             "cblas_ddot: cblas_ddot from libaxo_vexil_lp64.so.2, 5 as passed\n"
                             "cblas_ddot result 1234.5\n";
const std::string kOffloadOut = "offload dgemm: axo_cblas_dgemm_omp_offload_lp64 from libaxo_sycl.so.3, 13 as passed\n"
                                "alpha 0.5 beta 2\n";

TEST(Offload, OpenedOnlyByOffloadCalls) {
    struct Case {
        std::vector<std::string> steps;
        std::string out, opened;
    };
    const std::vector<Case> cases = {
        {{"host"}, kHostOut, kBaseSet},
        {{"offload"}, kOffloadOut, kBaseSet + "libaxo_sycl.so.3 "},
        {{"host", "mark", "offload", "host"}, kHostOut + kOffloadOut + kHostOut, kBaseSet + "mark libaxo_sycl.so.3 "},
    };
    for (const auto &c : cases) {
        OffloadDir l;
        auto r = l.go("caller_c_cblas", c.steps);
        std::string ctx = testing::PrintToString(c.steps);
        EXPECT_EQ(r.status, 0) << ctx << r.err;
        EXPECT_EQ(r.err, "") << ctx;
        EXPECT_EQ(r.out, c.out) << ctx;
        EXPECT_EQ(l.opened(), c.opened) << ctx;
    }
}

// Each offload spelling is an entry of its own: a library that holds only
// the lower-case one serves it, and the upper-case spelling alone fails,
// naming itself.
TEST(Offload, OneSpellingMissing) {
    Layout l;
    l.library();
    l.probe();
    l.base_set("rec");
    l.standins("partial", {"libaxo_sycl.so.3"});
    auto r = run(
        {l.path("probe"), "call", "axo_lapack_cpotrf_omp_offload_lp64", "call", "AXO_LAPACK_CPOTRF_OMP_OFFLOAD_LP64"},
        {}, l.dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "call axo_lapack_cpotrf_omp_offload_lp64 -> 5eb71a7e0badf00d\n"
                     "Vexil AXO FATAL ERROR: Error on loading function AXO_LAPACK_CPOTRF_OMP_OFFLOAD_LP64.\n");
}

// Every plain CBLAS host entry point of the tables, called once in one process,
// leaves the offload library and the cluster FFT core closed.
TEST(Offload, NoHostEntryOpensIt) {
    std::vector<std::string> steps;
    for (const ManifestRow &r : kManifest) {
        // Called without arguments: only entries that rewrite none of them.
        if (strcmp(r.family, "cblas") == 0 && strcmp(r.resolver, "general") == 0 && strcmp(r.plain, "1") == 0) {
            steps.push_back("call");
            steps.push_back(r.primary());
        }
    }
    ASSERT_GT(steps.size(), 200u);
    OffloadDir l;
    auto r = l.go("probe", steps);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), steps.size() / 2 + 1) << r.out;
    for (size_t i = 0; i < steps.size() / 2; ++i)
        EXPECT_EQ(out[i], "call " + steps[2 * i + 1] + " -> 5eb71a7e0badf00d");
    EXPECT_EQ(l.opened(), kBaseSet);
}

} // namespace
