// Fortran and C programs calling Fortran-convention BLAS entry points: what
// reaches the routine is what the caller passed, the caller's own hidden
// lengths replaced by lengths of 1.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

const std::string kFrom = " from libaxo_vexil_lp64.so.2, ";

RunResult run_caller(const std::string &program) {
    Layout l;
    l.library();
    l.base_set("rec");
    l.copy_out(program);
    return run({l.path(program)}, {}, l.dir);
}

TEST(Callers, FortranProgram) {
#ifndef AXO_HAVE_FORTRAN
    // The skip returns from the test body, so the program that was not built is never started.
    GTEST_SKIP() << "built without a Fortran compiler";
#endif
    auto r = run_caller("caller_fortran_blas");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One 1 follows for each character argument: two for dgemm, one for chpr. The pack size is
    // printed in decimal, 195948557.
    EXPECT_EQ(r.out, "dgemm: DGEMM" + kFrom +
                         "13 as passed, then 1 1\n"
                         "ddot: DDOT" +
                         kFrom +
                         "5 as passed\n"
                         "ddot result 1234.5\n"
                         "chpr: CHPR" +
                         kFrom +
                         "6 as passed, then 1\n"
                         "dgemm_pack_get_size: DGEMM_PACK_GET_SIZE" +
                         kFrom +
                         "4 as passed, then 1\n"
                         // The routine's int result: the low half of the sentinel.
                         "dgemm_pack_get_size result " +
                         std::to_string(0x0badf00d) +
                         "\n"
                         "caxpy_batch: CAXPY_BATCH" +
                         kFrom +
                         "8 as passed, then 0\n"
                         "dgemm_64: DGEMM_64" +
                         kFrom + "13 as passed, then 1 1\n");
}

TEST(Callers, CProgram) {
    auto r = run_caller("caller_c_blas");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // zdotc counts the result address among its 6. Both gemm lines end in 1 1, although one caller
    // passes 5 and 7 and the other no lengths.
    EXPECT_EQ(r.out, "zdotc: ZDOTC" + kFrom +
                         "6 as passed\n"
                         "zdotc_64: ZDOTC_64" +
                         kFrom +
                         "6 as passed\n"
                         "dgemm lengths 5 7: DGEMM" +
                         kFrom +
                         "13 as passed, then 1 1\n"
                         "cgemm no lengths: CGEMM" +
                         kFrom + "13 as passed, then 1 1\n");
}

} // namespace
