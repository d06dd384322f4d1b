// The main of every test program: GoogleTest's own, but a case that skips
// fails. A case that cannot run somewhere is left out of its table where
// the table is built, with the reason, so a skip is always a fault. A
// failed case ends with the command that re-runs it alone in its tree:
// CTest's test of that case (named as GoogleTest names it), or, where a
// test is a whole program (under Wine), that program's test with
// GoogleTest's filter in the environment, which Wine passes on.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The test program's name, as CTest names its test under Wine.
std::string program;

class SkipsFail : public testing::EmptyTestEventListener {
    // Called before the printer's own, which then shows the case as failed.
    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (test.result()->Skipped())
            ADD_FAILURE() << "the case skipped; a case that cannot run here is left out of its table instead";
        if (test.result()->Failed()) {
#ifdef RECORD_TEST_PER_CASE
            std::printf("re-run alone: ctest --test-dir %s -R '^%s\\.%s$'\n", RECORD_TEST_TREE,
                test.test_suite_name(), test.name());
#else
            std::printf("re-run alone: GTEST_FILTER='%s.%s' ctest --test-dir %s -R '^%s$'\n",
                test.test_suite_name(), test.name(), RECORD_TEST_TREE, program.c_str());
#endif
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    program = argv[0];
    program.erase(0, program.find_last_of("/\\") + 1);
    if (program.ends_with(".exe"))
        program.erase(program.size() - 4);
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest owns the listener, and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new SkipsFail);
    return RUN_ALL_TESTS();
}
