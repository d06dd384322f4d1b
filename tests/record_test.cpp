// The built program end to end: standard input in, exact bytes out.

#include "record_table.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

namespace {

using namespace record_table;

class Record : public testing::TestWithParam<Row> {};

// Each check is an EXPECT, so a failing row reports its output, errors and status together.
TEST_P(Record, WritesExactly)
{
    const Row& row = GetParam();
    const auto result = run({}, row.stdin_bytes);
    EXPECT_EQ(result.out, row.stdout_bytes);
    EXPECT_EQ(result.err, row.stderr_bytes);
    EXPECT_EQ(result.status, row.status);
}

// The row's name ends up in the test's name, so GoogleTest needs it unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Record, testing::ValuesIn(rows),
    [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

TEST(RecordArguments, AreIgnored)
{
    const auto result = run({"--help", "-x", "file"}, "7\nAlex\n21\n1.75\n65.3\n");
    EXPECT_EQ(result.out, example);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

} // namespace
