// The built program end to end: standard input in, exact bytes out.

#include "named_rows.hpp"
#include "record_table.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace record_table;

// A Windows console program writes each line break as CR LF.
std::string as_console_writes(std::string_view text)
{
#ifdef _WIN32
    return with_crlf(text);
#else
    return std::string(text);
#endif
}

class Record : public testing::TestWithParam<Row> {};

// From a pipe and from a file alike.
TEST_P(Record, WritesExactly)
{
    SCOPED_TRACE(record_table::where_expected);
    const Row& row = GetParam();
    for (const auto from : {Stdin::pipe, Stdin::file}) {
        SCOPED_TRACE(testing::Message() << "standard input from " << describe(from));
        const auto result = run({}, row.stdin_bytes, from);
        EXPECT_EQ(result.out, as_console_writes(row.stdout_bytes));
        EXPECT_EQ(result.err, as_console_writes(row.stderr_bytes));
        EXPECT_EQ(result.status, row.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Record, testing::ValuesIn(rows), RowName{});
INSTANTIATE_TEST_SUITE_P(SavedForms, Record, testing::ValuesIn(saved_forms), RowName{});

class RecordCrLf : public testing::TestWithParam<Row> {};

// CR LF line breaks read as one line break: CR is white space.
TEST_P(RecordCrLf, ReadsCrLfAsLineBreaks)
{
    SCOPED_TRACE(record_table::where_expected);
    const Row& row = GetParam();
    const auto result = run({}, with_crlf(row.stdin_bytes));
    EXPECT_EQ(result.out, as_console_writes(row.stdout_bytes));
    EXPECT_EQ(result.status, row.status);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordCrLf, testing::ValuesIn(rows), RowName{});

// The one statement of the report's form here, filled with the example's
// values, gives the example's output byte for byte: data/ checks the form
// that every other row's expected report is built from.
TEST(ReportForm, GivesTheExampleOutputForTheExampleValues)
{
    SCOPED_TRACE(record_table::where_expected);
    const auto& shown = example_shown;
    EXPECT_EQ(report(shown[0], shown[1], shown[2], shown[3], shown[4]), example)
        << "record_table.hpp's prompt_texts, report_form and example_shown against data/example.output";
}

TEST(RecordArguments, AreIgnored)
{
    SCOPED_TRACE(record_table::where_expected);
    const auto result = run({"--help", "-x", "file"}, example_input);
    EXPECT_EQ(result.out, as_console_writes(example));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

} // namespace
