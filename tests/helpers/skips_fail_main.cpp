// The main of every test program: GoogleTest's own, but a case that skips
// fails. A case that cannot run somewhere is left out of its table where
// the table is built, with the reason, so a skip is always a fault.

#include <gtest/gtest.h>

namespace {

class SkipsFail : public testing::EmptyTestEventListener {
    // Called before the printer's own, which then shows the case as failed.
    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (test.result()->Skipped())
            ADD_FAILURE() << "the case skipped; a case that cannot run here is left out of its table instead";
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(
        new SkipsFail); // NOLINT(cppcoreguidelines-owning-memory): GoogleTest owns it
    return RUN_ALL_TESTS();
}
