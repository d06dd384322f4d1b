// The whole run with its input cut into pieces: a pipe, a terminal or a
// Windows console hands over an answer in whatever pieces it likes, and the
// report must not care.

#include "deliveries.hpp"
#include "in_process.hpp"
#include "named_rows.hpp"
#include "record_table.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace record_table;

class Pieces : public testing::TestWithParam<Row> {};

TEST_P(Pieces, InEveryDelivery)
{
    SCOPED_TRACE(record_table::where_expected);
    const Row& row = GetParam();
    for (const auto& pieces : deliveries::of(row.stdin_bytes.size())) {
        const auto result = run_in_process(row.stdin_bytes, pieces);
        ASSERT_EQ(result.out, row.stdout_bytes) << "pieces of " << testing::PrintToString(pieces);
        ASSERT_EQ(result.err, row.stderr_bytes);
        ASSERT_EQ(result.status, row.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Pieces, testing::ValuesIn(rows), RowName{});
INSTANTIATE_TEST_SUITE_P(SavedForms, Pieces, testing::ValuesIn(saved_forms), RowName{});

// The console's units, in every delivery of them.
class ConsolePieces : public testing::TestWithParam<ConsoleRow> {};

TEST_P(ConsolePieces, InEveryDelivery)
{
    SCOPED_TRACE(record_table::where_expected);
    const ConsoleRow& row = GetParam();
    for (const auto& pieces : deliveries::of(row.units.size())) {
        const auto result = run_at_console(row.units, pieces);
        ASSERT_EQ(result.out, row.stdout_bytes) << "units in pieces of " << testing::PrintToString(pieces);
        ASSERT_EQ(result.err, "");
        ASSERT_EQ(result.status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Typed, ConsolePieces, testing::ValuesIn(console_rows), RowName{});

// With standard output a console too, the prompts and the report leave as
// its units, each line break as CR LF.
TEST(ConsoleOutput, IsTheReportInUnits)
{
    SCOPED_TRACE(record_table::where_expected);
    piecewise::feed_console(console_typed(example_input));
    piecewise::make_console(1);
    const auto result = run_fed();
    EXPECT_EQ(result.out, "") << "written to the console as bytes";
    EXPECT_EQ(joined(piecewise::console_writes(1)), console_typed(example));
    EXPECT_EQ(result.status, 0);
}

// A read that fails ends the input as its end does; the report is whole,
// and the failure is told after it, with status 1.
struct FailingRead {
    const char* name;
    std::string stdin_bytes; // then every read fails with EIO
    std::string stdout_bytes;
    // Typed at a console instead (record_table::console_typed).
    bool at_console = false;

    friend void PrintTo(const FailingRead& row, std::ostream* os) { *os << row.name; }
};

class ReadError : public testing::TestWithParam<FailingRead> {};

TEST_P(ReadError, IsToldAfterTheReport)
{
    SCOPED_TRACE(record_table::where_expected);
    const auto& row = GetParam();
    const std::string told = std::string("record: read error: ") + std::strerror(EIO) + "\n";
    const auto units = console_typed(row.stdin_bytes);
    for (const auto& pieces : deliveries::of(row.at_console ? units.size() : row.stdin_bytes.size())) {
        SCOPED_TRACE(testing::Message() << "pieces of " << testing::PrintToString(pieces));
        const auto result = row.at_console ? run_at_console(units, pieces, EIO)
                                           : run_in_process(row.stdin_bytes, pieces, EIO);
        EXPECT_EQ(result.out, row.stdout_bytes);
        EXPECT_EQ(result.err, told);
        EXPECT_EQ(result.status, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadError,
    testing::Values(FailingRead{"at_once", "", nothing_read},
        FailingRead{"after_the_name", "7\nAlex\n", report("7", "Alex", "0", "0.000000", "0.000000")},
        FailingRead{"inside_a_mark", "\xEF\xBB", report("0", "\xEF\xBB", "0", "0.000000", "0.000000")},
        FailingRead{"inside_utf16", utf16_file(u"7 Alex 2", ByteOrder::big_endian),
            report("7", "Alex", "2", "0.000000", "0.000000")},
        FailingRead{"after_a_high_surrogate_and_a_byte",
            utf16_file(std::u16string{u'7', u' ', u'a', char16_t{0xD800}}, ByteOrder::little_endian) + "A",
            report("7", "a\uFFFD", "0", "0.000000", "0.000000")},
        FailingRead{"at_the_console_at_once", "", nothing_read, true},
        FailingRead{"at_the_console_after_the_name", "7\nAlex\n",
            report("7", "Alex", "0", "0.000000", "0.000000"), true}),
    RowName{});

// Far larger than any read buffer the reader might choose, in pieces whose
// ends fall everywhere: a blank sea, a huge name, a huge number.
TEST(PiecesLargeInput, SeveralMebibytesInOddPieces)
{
    SCOPED_TRACE(record_table::where_expected);
    constexpr std::size_t huge = 6 << 20;
    const std::string input = std::string(huge, ' ') + "7 " + std::string(huge, 'n') + " 0"
        + std::string(huge, '0') + "21 1." + std::string(huge, '0') + "5 65.3";
    const auto expected = report("7", std::string(name_room, 'n'), "21", "1.000000", "65.300003");
    for (const auto& pieces : deliveries::of(input.size())) {
        const auto result = run_in_process(input, pieces);
        EXPECT_EQ(result.out, expected) << "pieces of " << testing::PrintToString(pieces);
    }
}

} // namespace
