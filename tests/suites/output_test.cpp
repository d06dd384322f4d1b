// Output's rules (src/output.hpp), write by write, through the stand-in for
// the descriptors: where the buffer is flushed, what a text longer than it
// does, what follows a failed write, and what a console is sent.

#include "named_rows.hpp"
#include "output.hpp"
#include "piecewise.hpp"
#include "record_table.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using record_table::joined;

constexpr std::size_t capacity = Output::capacity;

// Text number `index` of a row: `size` bytes of one letter of its own, so
// that a write shows which texts it holds, and whole.
std::string text_number(std::size_t index, std::size_t size)
{
    return std::string(size, static_cast<char>('a' + index % 26));
}

struct Buffering {
    const char* name;
    std::vector<std::size_t> text_sizes; // given to text() in turn, then finish()
    std::vector<std::vector<std::size_t>> writes; // the texts each write holds

    friend void PrintTo(const Buffering& row, std::ostream* os) { *os << row.name; }
};

// Both sides of every bound of the buffer's room.
const Buffering buffering[] = {
    {"texts_that_fill_the_buffer_go_in_one_write", {capacity - 1, 1}, {{0, 1}}},
    {"a_text_one_byte_too_long_for_the_room_left_flushes_first", {capacity - 1, 2}, {{0}, {1}}},
    {"a_text_one_byte_too_long_for_the_last_byte_flushes_first", {capacity - 1, 2, 1}, {{0}, {1, 2}}},
    {"a_text_as_long_as_the_buffer_is_buffered", {capacity}, {{0}}},
    {"a_text_as_long_as_the_buffer_after_another", {1, capacity}, {{0}, {1}}},
    {"a_text_longer_than_the_buffer_goes_alone", {capacity + 1}, {{0}}},
    {"a_text_longer_than_the_buffer_goes_after_the_buffer", {10, capacity + 1, 5}, {{0}, {1}, {2}}},
    {"a_text_far_longer_than_the_buffer_goes_whole", {1, 5 * capacity + 3, 1}, {{0}, {1}, {2}}},
    {"a_text_after_a_full_buffer", {capacity, 1}, {{0}, {1}}},
};

class OutputBuffering : public testing::TestWithParam<Buffering> {};

TEST_P(OutputBuffering, FlushesBeforeATextWouldOverflowAndNeverSplitsOne)
{
    const auto& row = GetParam();
    piecewise::feed("");
    Output out{1};
    for (std::size_t i = 0; i < row.text_sizes.size(); ++i)
        out.text(text_number(i, row.text_sizes[i]));
    EXPECT_EQ(out.finish(0), 0);
    std::vector<std::string> expected;
    for (const auto& texts : row.writes) {
        expected.emplace_back();
        for (const std::size_t i : texts)
            expected.back() += text_number(i, row.text_sizes[i]);
    }
    EXPECT_EQ(piecewise::writes(1), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputBuffering, testing::ValuesIn(buffering), RowName{});

struct FailedWrite {
    const char* name;
    std::vector<std::size_t> text_sizes; // each text then a flush()
    std::vector<std::pair<std::size_t, int>> failing; // the write that fails, from 0, and its errno
    std::size_t writes_tried;
    int told; // the errno of the one line on standard error
    bool at_console = false;

    friend void PrintTo(const FailedWrite& row, std::ostream* os) { *os << row.name; }
};

const FailedWrite failed_writes[] = {
    {"nothing_is_written_after_a_failed_flush", {5, 5, 5}, {{0, EPIPE}}, 1, EPIPE},
    {"no_long_text_is_written_after_a_failed_flush", {5, capacity + 1}, {{0, EPIPE}}, 1, EPIPE},
    {"nothing_is_written_after_a_failed_long_text", {capacity + 1, 5}, {{0, EPIPE}}, 1, EPIPE},
    {"the_first_failure_is_the_one_told", {5, 5}, {{0, EPIPE}, {1, EIO}}, 1, EPIPE},
    {"writes_go_on_until_one_fails", {5, 5, 5}, {{1, EIO}}, 2, EIO},
    {"nothing_is_written_to_a_console_after_a_failed_write", {5, 5}, {{0, EIO}}, 1, EIO, true},
};

class OutputFailure : public testing::TestWithParam<FailedWrite> {};

TEST_P(OutputFailure, StopsTheWritesAndIsToldOnce)
{
    const auto& row = GetParam();
    piecewise::feed("");
    if (row.at_console)
        piecewise::make_console(1);
    for (const auto& [call, error] : row.failing)
        piecewise::fail_write(1, call, error);
    Output out{1};
    for (std::size_t i = 0; i < row.text_sizes.size(); ++i) {
        out.text(text_number(i, row.text_sizes[i]));
        out.flush();
    }
    EXPECT_EQ(out.finish(0), 1);
    const std::size_t tried
        = row.at_console ? piecewise::console_writes(1).size() : piecewise::writes(1).size();
    EXPECT_EQ(tried, row.writes_tried);
    EXPECT_EQ(piecewise::written(2), std::string("record: write error: ") + std::strerror(row.told) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFailure, testing::ValuesIn(failed_writes), RowName{});

struct ConsoleWrite {
    const char* name;
    std::vector<std::vector<std::string>> writes; // the texts of each write: each group then a flush()
    std::u16string shown;

    friend void PrintTo(const ConsoleWrite& row, std::ostream* os) { *os << row.name; }
};

// The texts of a write are UTF-8 when all of its bytes are; otherwise each
// byte is a character of the ANSI code page (the stand-in's: Latin-1).
const ConsoleWrite console_writes[] = {
    {"line_breaks_leave_as_crlf", {{"Input No. :", "\n:"}}, u"Input No. :\r\n:"},
    {"a_utf8_name", {{"Your Name. ", "Jos\xC3\xA9", "\n:"}}, u"Your Name. Jos\u00E9\r\n:"},
    {"a_utf8_name_beyond_16_bits", {{"\xF0\xA0\xAE\xB7"}}, u"\U00020BB7"},
    {"a_cp1252_name", {{"Your Name. ", "Jos\xE9", "\n:"}}, u"Your Name. Jos\u00E9\r\n:"},
    // One byte that is not UTF-8 makes the whole write the code page's.
    {"a_name_of_utf8_and_one_other_byte", {{"Your Name. ", "\xC3\xA9\xE9"}},
        u"Your Name. \u00C3\u00A9\u00E9"},
    {"each_write_chooses_for_itself", {{"Jos\xE9"}, {"Jos\xC3\xA9"}}, u"Jos\u00E9Jos\u00E9"},
    // More units than one call of the console takes: no character is split.
    {"a_long_utf8_text_whole", {{record_table::repeated(std::string_view("\xF0\xA0\xAE\xB7"), capacity)}},
        record_table::repeated(std::u16string_view(u"\U00020BB7"), capacity)},
    {"a_long_cp1252_text_whole", {{std::string(capacity + 1, '\xE9')}},
        std::u16string(capacity + 1, u'\u00E9')},
};

class OutputAtConsole : public testing::TestWithParam<ConsoleWrite> {};

TEST_P(OutputAtConsole, SendsTheUnitsOfEachWrite)
{
    const auto& row = GetParam();
    piecewise::feed("");
    piecewise::make_console(1);
    Output out{1};
    for (const auto& texts : row.writes) {
        for (const auto& text : texts)
            out.text(text);
        out.flush();
    }
    EXPECT_EQ(out.finish(0), 0);
    EXPECT_EQ(joined(piecewise::console_writes(1)), row.shown);
    EXPECT_TRUE(piecewise::writes(1).empty()) << "a console was written bytes";
}

INSTANTIATE_TEST_SUITE_P(Table, OutputAtConsole, testing::ValuesIn(console_writes), RowName{});

} // namespace
