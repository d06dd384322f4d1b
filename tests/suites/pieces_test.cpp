// The whole run with its input cut into pieces: a pipe or a terminal hands
// over an answer in whatever pieces it likes, and the report must not care.

#include "in_process.hpp"
#include "named_rows.hpp"
#include "record_table.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace record_table;

class Pieces : public testing::TestWithParam<Row> {};

TEST_P(Pieces, OneByteAtATime)
{
    SCOPED_TRACE(record_table::where_expected);
    const Row& row = GetParam();
    const auto result = run_in_process(row.stdin_bytes, {1});
    EXPECT_EQ(result.out, row.stdout_bytes);
    EXPECT_EQ(result.err, row.stderr_bytes);
    EXPECT_EQ(result.status, row.status);
}

TEST_P(Pieces, CutInTwoAtEveryOffset)
{
    SCOPED_TRACE(record_table::where_expected);
    const Row& row = GetParam();
    // The 10000-byte name arrives a byte at a time above; cut at every
    // offset it would run the whole program ten thousand times over.
    if (row.stdin_bytes.size() > piecewise::cut_everywhere_up_to)
        GTEST_SKIP() << "long input";
    for (std::size_t cut = 1; cut < row.stdin_bytes.size(); ++cut) {
        const auto result = run_in_process(row.stdin_bytes, {cut, row.stdin_bytes.size()});
        ASSERT_EQ(result.out, row.stdout_bytes) << "cut after " << cut << " bytes";
        ASSERT_EQ(result.status, row.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Pieces, testing::ValuesIn(rows), RowName{});
INSTANTIATE_TEST_SUITE_P(SavedForms, Pieces, testing::ValuesIn(saved_forms), RowName{});

// Far larger than any read buffer the reader might choose, in pieces whose
// ends fall everywhere: a blank sea, a huge name, a huge number.
TEST(PiecesLargeInput, SeveralMebibytesInOddPieces)
{
    SCOPED_TRACE(record_table::where_expected);
    constexpr std::size_t huge = 6 << 20;
    const std::string input = std::string(huge, ' ') + "7 " + std::string(huge, 'n') + " 0"
        + std::string(huge, '0') + "21 1." + std::string(huge, '0') + "5 65.3";
    const auto expected = report("7", std::string(name_room, 'n'), "21", "1.000000", "65.300003");
    std::vector<std::vector<std::size_t>> deliveries{{}};
    deliveries.insert(
        deliveries.end(), std::begin(piecewise::long_input_pieces), std::end(piecewise::long_input_pieces));
    for (const auto& pieces : deliveries) {
        const auto result = run_in_process(input, pieces);
        EXPECT_EQ(result.out, expected) << "pieces of " << testing::PrintToString(pieces);
    }
}

} // namespace
