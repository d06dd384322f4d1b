// The main of every test program: GoogleTest's own, but a case that skips
// fails, and so does every run of a program that holds a disabled case
// (DISABLED_ before its name or its suite's), which GoogleTest would leave
// out without failing (CTest shows it as "Disabled" and passes). A case
// that cannot run somewhere is left out of its table where the table is
// built, with the reason, so a skip or a disabled case is always a fault.
// A failed case ends with the command that re-runs it alone in its tree:
// CTest's test of that case (named as GoogleTest names it), or, where a
// test is a whole program (under Wine), that program's test with
// GoogleTest's filter in the environment, which Wine passes on.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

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
            std::printf("re-run alone: ctest --output-on-failure --test-dir %s -R '^%s\\.%s$'\n",
                RECORD_TEST_TREE, test.test_suite_name(), test.name());
#else
            std::printf(
                "re-run alone: GTEST_FILTER='%s.%s' ctest --output-on-failure --test-dir %s -R '^%s$'\n",
                test.test_suite_name(), test.name(), RECORD_TEST_TREE, program.c_str());
#endif
        }
    }
};

// GoogleTest's own rule for a disabled suite or case: its name, or a part
// of it after a slash (a parameterised one's), begins with DISABLED_.
bool disabled(std::string_view name)
{
    return name.starts_with("DISABLED_") || name.find("/DISABLED_") != std::string_view::npos;
}

// The program's disabled cases, whatever the filter ran: each is named, as
// its own test never runs (one test a case) or its program's passes without
// it (one test a program). True if there is one.
bool names_disabled_cases()
{
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    bool found = false;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            if (disabled(suite.name()) || disabled(test.name())) {
                std::printf(
                    "%s: the case %s.%s (%s:%d) is disabled; a case that cannot run here is left out of "
                    "its table instead\n",
                    program.c_str(), suite.name(), test.name(), test.file(), test.line());
                found = true;
            }
        }
    }
    return found;
}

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
    int status = RUN_ALL_TESTS();
    // The listing too, which CTest reads to register the cases, fails: a
    // program whose every case is disabled runs no test to fail in.
    if (names_disabled_cases())
        status = 1;
    return status;
}
