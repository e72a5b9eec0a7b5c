// The Fourier transform family's own code (variadic forwarders, allocation,
// exported objects, plan record), checked by fft_probe inside directories
// laid out with the library and stand-in backends, one process each.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

// The library, the program and a base set, cluster FFT core and offload
// library of one stand-in variant.
struct FftDir : Layout {
    explicit FftDir(const std::string &variant) {
        library();
        copy_out("fft_probe");
        base_set(variant);
        standins(variant, {"libaxo_cdft_core.so.2", "libaxo_sycl.so.3"});
    }
    void check(const std::string &suite) const {
        auto r = run({path("fft_probe"), "--gtest_filter=" + suite + ".*"}, {}, dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[  PASSED  ] 0 tests"), std::string::npos) << "no test of " << suite << " ran";
    }
};

TEST(FourierOwnCode, RoutinesPresent) { FftDir("rec").check("Present"); }

TEST(FourierOwnCode, RoutinesMissingWithReturningExitHandler) { FftDir("plain").check("Missing"); }

TEST(FourierOwnCode, NullDescriptorsLoadNothing) { FftDir("rec").check("Untouched"); }

} // namespace
