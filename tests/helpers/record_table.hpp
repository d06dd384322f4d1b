#pragma once

// The end-to-end cases: standard input against the exact standard output,
// for what needs the whole program: the order of the prompts, the ends of
// input, answers that shift to the next prompt, the values as the report
// prints them, the forms a file is saved in. The conversions' own cases
// (what text each takes) are tests/suites/scan_test.cpp's. Shared by the
// end-to-end test, the test in pieces and the fuzzer's seed corpus.

#include "generated/example_files.hpp"
#include "record.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace record_table {

struct Row {
    const char* name;
    std::string stdin_bytes;
    std::string stdout_bytes;
    std::string stderr_bytes{};
    int status = 0;

    friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

// `pieces`, each followed by `after_each`.
template <class Pieces, class Char = typename Pieces::value_type::value_type>
std::basic_string<Char> joined(const Pieces& pieces, std::basic_string_view<Char> after_each = {})
{
    std::basic_string<Char> text;
    for (const auto& piece : pieces)
        (text += piece) += after_each;
    return text;
}

// What the program writes, stated here once for every expected report (the
// worked example's files in data/ check it: ReportForm in record_test).
// The prompts, in the order they are written.
inline constexpr std::array<std::string_view, 5> prompt_texts = {"Input No. :", "\nInput Your Name :",
    "\nInput Your Age :", "\nInput Your High :", "\nInput Your Weight :"};
inline const std::string prompts = joined(prompt_texts);

enum class Field { no, name, age, high, weight };
// Each field by the name of the program's variable, in the order of Field.
inline constexpr std::array<std::string_view, 5> field_names = {"no", "name", "Age", "High", "Weight"};
// The report: each text, then the field shown after it (none after the last).
struct ReportPiece {
    std::string_view text;
    std::optional<Field> then;
};
inline constexpr std::array<ReportPiece, 7> report_form = {{
    {"----------Program By . ", Field::name},
    {":----------\n----------Welocome everyone.--------------------\nYour No. ", Field::no},
    {"\n:Your Name. ", Field::name},
    {"\n:Your Age. ", Field::age},
    {"\n:Your High. ", Field::high},
    {"\n:Your Weight. ", Field::weight},
    {"\n:--------------------", std::nullopt},
}};

// Said with every failed comparison of a report: where what it expects is
// written (this file's name is relative, as the build maps its paths).
inline const std::string where_expected = std::string("the expected prompts and report are written in ")
    + __FILE__ + " (prompt_texts, report_form, each case's answers and values) and data/example.output";

// The report alone, once its prompts are out, for a record shown with these values.
inline std::string report_alone(const std::string& no, const std::string& name, const std::string& age,
    const std::string& high, const std::string& weight)
{
    const auto value = [&](Field field) -> const std::string& {
        switch (field) {
        case Field::no:
            return no;
        case Field::name:
            return name;
        case Field::age:
            return age;
        case Field::high:
            return high;
        case Field::weight:
            break;
        }
        return weight;
    };
    std::string text;
    for (const auto& [piece, then] : report_form) {
        text += piece;
        if (then)
            text += value(*then);
    }
    return text;
}

// Everything the program writes for a record: its prompts, then the report.
inline std::string report(const std::string& no, const std::string& name, const std::string& age,
    const std::string& high, const std::string& weight)
{
    return prompts + report_alone(no, name, age, high, weight);
}

// The worked example, as data/ holds it: the answers typed, one to a line,
// and what the program writes for them.
inline const std::string example_input(example_files::input);
inline const std::string example(example_files::output);
inline const std::vector<std::string> example_answers = [] {
    std::vector<std::string> answers;
    std::string_view rest = example_files::input;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        answers.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    return answers;
}();
// The values its report shows, in the order of report()'s arguments.
inline const std::array<std::string, 5> example_shown = {"7", "Alex", "21", "1.750000", "65.300003"};

// The example's answers with `separators` around them: one before each
// answer, and the last one after them all.
inline std::string example_between(std::initializer_list<std::string_view> separators)
{
    if (separators.size() != example_answers.size() + 1)
        throw std::logic_error("example_between: data/example.input holds another number of answers");
    std::string text;
    const auto* separator = separators.begin();
    for (const auto& answer : example_answers)
        (text += *separator++) += answer;
    return text += *separator;
}

inline const std::string nothing_read = report("0", "", "0", "0.000000", "0.000000");

// The most bytes of a name that are kept.
inline constexpr std::size_t name_room = name_capacity - 1;
// The longest name that is kept whole, of bytes that differ, so that a
// shift or a lost byte shows.
inline const std::string longest_name = [] {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (std::size_t i = 0; i < name_room; ++i)
        text += alphabet[i % alphabet.size()];
    return text;
}();

inline const Row rows[] = {
    // The worked example, byte for byte as it stands.
    {"example_piped", example_input, example},

    // White space between answers, of any kind and amount, changes nothing.
    {"one_line", example_between({"", " ", " ", " ", " ", ""}), example},
    {"blank_lines_and_tabs", example_between({"\n\n ", "\t\n\n\t", " \n\n", "\n\n", "\n\n\n", "\n\n"}),
        example},
    {"crlf_and_form_feeds", example_between({"", "\r\n", "\r\n\v", "\f\r\n", "\r\n", "\r\n"}), example},
    {"no_final_line_break", example_between({"", "\n", "\n", "\n", "\n", ""}), example},

    // Input that ends: every later read stores nothing, the report is whole.
    {"empty_input", "", nothing_read},
    {"only_blank_space", " \n\t\n", nothing_read},
    {"ends_after_name", "7\nAlex\n", report("7", "Alex", "0", "0.000000", "0.000000")},
    {"ends_inside_weight", "7 Alex 21 1.75 65.", report("7", "Alex", "21", "1.750000", "65.000000")},

    // Integers as the report prints them: decimal, signed, at the limits.
    {"leading_zeros", "007 a 0021 0 0", report("7", "a", "21", "0.000000", "0.000000")},
    {"negative_and_plus", "-5 a +21 -1.5 +2", report("-5", "a", "21", "-1.500000", "2.000000")},
    {"int_limits", "2147483647 a -2147483648 0 0",
        report("2147483647", "a", "-2147483648", "0.000000", "0.000000")},

    // A number stops at the first byte that cannot continue it; that byte
    // and the rest wait for the next read.
    {"fraction_at_number", "12.5\n30\n1.8\n70\n", report("12", ".5", "30", "1.800000", "70.000000")},
    {"fraction_at_number_then_word", "12.5\nBob\n1.8\n70\n", report("12", ".5", "0", "0.000000", "0.000000")},
    {"letters_at_number", "abc\n30\n1.8\n70\n", report("0", "abc", "30", "1.800000", "70.000000")},
    {"two_word_name", "7\nAlex Smith\n21\n1.75\n65.3\n", report("7", "Alex", "0", "0.000000", "0.000000")},

    // Floats: stored in single precision, printed with six decimals.
    // What text a conversion takes is tests/suites/scan_test.cpp's.
    {"single_precision_shows", "1 a 2 170.2 2", report("1", "a", "2", "170.199997", "2.000000")},
    {"negative_zero", "1 a 2 -0 -0.0e5", report("1", "a", "2", "-0.000000", "-0.000000")},
    {"largest_float", "1 a 2 3.4028235e38 -3.4028235e38",
        report("1", "a", "2", "340282346638528859811704183484516925440.000000",
            "-340282346638528859811704183484516925440.000000")},
    {"beyond_largest_float", "1 a 2 1e39 -1e99999999999999999999", report("1", "a", "2", "inf", "-inf")},
    {"rounds_at_sixth_decimal", "1 a 2 0.0000015 2.5e-6", report("1", "a", "2", "0.000002", "0.000002")},

    // The name: as much as there is room for; the rest of a longer token is skipped.
    {"longest_name", "1 " + longest_name + " 2 3 4", report("1", longest_name, "2", "3.000000", "4.000000")},
    {"name_cut_at_its_room", "1 " + longest_name + "EXTRA 2 3 4",
        report("1", longest_name, "2", "3.000000", "4.000000")},
    {"name_shows_up_to_a_nul", std::string("1 ab\0cd 2 3 4", 13),
        report("1", "ab", "2", "3.000000", "4.000000")},
};

enum class ByteOrder { little_endian, big_endian };

// Each unit of `units` as two bytes, in `order`.
inline std::string utf16_bytes(std::u16string_view units, ByteOrder order)
{
    std::string bytes;
    for (const char16_t unit : units) {
        const auto high = static_cast<char>(unit >> 8U);
        const auto low = static_cast<char>(unit & 0xFFU);
        (bytes += order == ByteOrder::little_endian ? low : high)
            += order == ByteOrder::little_endian ? high : low;
    }
    return bytes;
}

// A text file as Windows saves it in UTF-16: the byte order mark, then the text.
inline std::string utf16_file(std::u16string_view text, ByteOrder order)
{
    // Appended, not added: g++ 12 warns of a false overlap in the sum.
    std::string bytes = utf16_bytes(u"\uFEFF", order);
    bytes += utf16_bytes(text, order);
    return bytes;
}

// The UTF-16 of a code point, by the definition of its surrogates.
inline void append_utf16(std::u16string& units, char32_t code_point)
{
    if (code_point < 0x10000) {
        units += static_cast<char16_t>(code_point);
        return;
    }
    const char32_t offset = code_point - 0x10000;
    units += static_cast<char16_t>(0xD800 + (offset >> 10U));
    units += static_cast<char16_t>(0xDC00 + (offset & 0x3FFU));
}

// Well-formed UTF-8 as UTF-16, for the example's answers in a UTF-16 file
// and what is typed at a console. A sequence that the end cuts short (a
// row's partial mark, "\xEF\xBB") is one U+FFFD, as the console's decoder
// has it, and no byte past the end is read.
inline std::u16string utf16_of(std::string_view utf8)
{
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80U ? 1 : lead < 0xE0U ? 2 : lead < 0xF0U ? 3 : 4;
        if (length > utf8.size() - i) {
            units += u'\uFFFD';
            break;
        }
        char32_t code_point = length == 1 ? lead : lead & (0x7FU >> length);
        for (std::size_t k = 1; k < length; ++k)
            code_point = (code_point << 6U) | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
        i += length;
        append_utf16(units, code_point);
    }
    return units;
}

inline const std::string utf8_mark = "\xEF\xBB\xBF";
// The example as Windows tools save it: CR LF after each answer.
inline const std::string example_crlf = example_between({"", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n"});
inline const std::u16string example_utf16_crlf = utf16_of(example_crlf);

// `count` copies of `text`.
template <class Char> std::basic_string<Char> repeated(std::basic_string_view<Char> text, std::size_t count)
{
    std::basic_string<Char> copies;
    for (std::size_t i = 0; i < count; ++i)
        copies += text;
    return copies;
}

// The report of a run with a Ctrl-Z after "7 ": on Windows it ends the
// input, as the C runtime's text mode has it; elsewhere it is a byte of
// the name. Stated here for each platform, not taken from the program.
#ifdef _WIN32
inline const std::string ctrl_z_after_number = report("7", "", "0", "0.000000", "0.000000");
#else
inline const std::string ctrl_z_after_number = report("7",
    "\x1A"
    "Alex",
    "21", "1.750000", "65.300003");
#endif

// The example with so much blank space between its answers that it takes
// many of the reader's reads, in whichever form it is saved.
inline const std::string example_far_apart
    = joined(example_answers, std::string_view(std::string(10000, ' ') + "\r\n"));
inline const std::u16string example_utf16_far_apart = utf16_of(example_far_apart);

// A row whose input starts with `start`, which no number takes: it begins
// the name.
inline Row text_before_a_name(const char* name, const std::string& start)
{
    return {name, start + "Alex 21 1 2", report("0", start + "Alex", "21", "1.000000", "2.000000")};
}

// Standard input as Windows tools save text: its first bytes may be a byte
// order mark, which says the form and is not part of the first answer.
inline const Row saved_forms[] = {
    // The example in each form: Notepad's "UTF-8 with BOM", PowerShell
    // 5.1's `>` and Notepad's "UTF-16 LE", and UTF-16 the other way round.
    {"example_utf8_with_mark", utf8_mark + example_crlf, example},
    {"example_utf16_little_endian", utf16_file(example_utf16_crlf, ByteOrder::little_endian), example},
    {"example_utf16_big_endian", utf16_file(example_utf16_crlf, ByteOrder::big_endian), example},

    // No byte of a UTF-16 character is taken for anything but its own: 业
    // (U+4E1A) holds the byte of a Ctrl-Z and 上 (U+4E0A) that of a line
    // feed, either way round; ഒ (U+0D12) then 上 make the bytes of a CR LF
    // in little-endian order, ഊ (U+0D0A) alone in big-endian order.
    {"utf16_little_endian_name_with_ctrl_z_and_line_break_bytes",
        utf16_file(u"7\r\n\u5F20\u4E1A\u0D12\u4E0A\r\n21\r\n1.75\r\n65.3\r\n", ByteOrder::little_endian),
        report("7", "\u5F20\u4E1A\u0D12\u4E0A", "21", "1.750000", "65.300003")},
    {"utf16_big_endian_name_with_ctrl_z_and_line_break_bytes",
        utf16_file(u"7\r\n\u5F20\u4E1A\u4E0A\u0D0A\r\n21\r\n1.75\r\n65.3\r\n", ByteOrder::big_endian),
        report("7", "\u5F20\u4E1A\u4E0A\u0D0A", "21", "1.750000", "65.300003")},
    // Past U+FFFF: a surrogate pair, which may arrive split.
    {"utf16_name_beyond_16_bits", utf16_file(u"7 \U00020BB7 21 1 2", ByteOrder::little_endian),
        report("7", "\U00020BB7", "21", "1.000000", "2.000000")},
    {"utf16_unpaired_surrogates",
        utf16_file(std::u16string{u'7', u' ', char16_t{0xDC00}, u'a', char16_t{0xD800}, u' ', u'2', u' ',
                       u'3', u' ', u'4'},
            ByteOrder::little_endian),
        report("7", "\uFFFDa\uFFFD", "2", "3.000000", "4.000000")},
    {"example_utf8_with_mark_over_many_reads", utf8_mark + example_far_apart, example},
    {"example_utf16_little_endian_over_many_reads",
        utf16_file(example_utf16_far_apart, ByteOrder::little_endian), example},
    {"example_utf16_big_endian_over_many_reads", utf16_file(example_utf16_far_apart, ByteOrder::big_endian),
        example},

    // What is pending at the end is one U+FFFD, as the WHATWG Encoding
    // Standard's decoder has it: the first byte of a unit, a high
    // surrogate, or both together.
    {"utf16_ends_inside_a_unit", utf16_file(u"7 ", ByteOrder::little_endian) + "A",
        report("7", "\uFFFD", "0", "0.000000", "0.000000")},
    {"utf16_ends_after_a_high_surrogate",
        utf16_file(std::u16string{u'7', u' ', u'a', char16_t{0xD800}}, ByteOrder::little_endian),
        report("7", "a\uFFFD", "0", "0.000000", "0.000000")},
    {"utf16_ends_after_a_high_surrogate_and_a_byte", std::string("\xFF\xFE\x37\x00\x00\xD8\x35", 7),
        report("7", "\uFFFD", "0", "0.000000", "0.000000")},
    {"utf16_big_endian_ends_after_a_high_surrogate_and_a_byte",
        utf16_file(std::u16string{u'7', u' ', u'a', char16_t{0xDBFF}}, ByteOrder::big_endian) + "A",
        report("7", "a\uFFFD", "0", "0.000000", "0.000000")},
    // Three bytes of UTF-8 each: one more than the name has room for is cut whole.
    {"utf16_name_cut_at_whole_characters",
        utf16_file(
            u"7 " + std::u16string(name_room / 3 + 1, u'\u4E1A') + u" 2 3 4", ByteOrder::little_endian),
        report("7", repeated(std::string_view("\u4E1A"), name_room / 3), "2", "3.000000", "4.000000")},

    // Saved in an ANSI code page (PowerShell 5.1's Set-Content): no mark,
    // and a name that is not UTF-8 (José in cp1252, 张业上 in GBK) is
    // written to a file or a pipe byte for byte as it came.
    {"cp1252_name_passes_unchanged", "7\r\nJos\xE9\r\n21\r\n1.75\r\n65.3\r\n",
        report("7", "Jos\xE9", "21", "1.750000", "65.300003")},
    {"gbk_name_passes_unchanged", "7\r\n\xD5\xC5\xD2\xB5\xC9\xCF\r\n21\r\n1.75\r\n65.3\r\n",
        report("7", "\xD5\xC5\xD2\xB5\xC9\xCF", "21", "1.750000", "65.300003")},

    // A mark alone, cut short, or with the end after its first answer.
    {"only_utf8_mark", utf8_mark, nothing_read},
    {"only_utf16_little_endian_mark", "\xFF\xFE", nothing_read},
    {"only_utf16_big_endian_mark", "\xFE\xFF", nothing_read},
    {"utf8_mark_cut_short_is_text", "\xEF\xBB", report("0", "\xEF\xBB", "0", "0.000000", "0.000000")},
    {"utf16_mark_cut_short_is_text", "\xFE", report("0", "\xFE", "0", "0.000000", "0.000000")},
    {"utf8_mark_then_the_end", utf8_mark + "7", report("7", "", "0", "0.000000", "0.000000")},
    {"utf16_mark_then_the_end", utf16_file(u"7", ByteOrder::big_endian),
        report("7", "", "0", "0.000000", "0.000000")},

    // Text that only begins like a mark, or whose bytes after the first
    // are a mark's, is text: a mark is whole, and from the very first byte.
    text_before_a_name("first_byte_of_utf8_mark_is_text", "\xEF"),
    text_before_a_name("first_two_bytes_of_utf8_mark_are_text", "\xEF\xBB"),
    text_before_a_name("first_byte_of_utf16_little_endian_mark_is_text", "\xFF"),
    text_before_a_name("first_byte_of_utf16_big_endian_mark_is_text", "\xFE"),
    {"utf8_mark_after_its_first_byte_is_text", "7\xBB\xBF 21 1 2",
        report("7", "\xBB\xBF", "21", "1.000000", "2.000000")},
    {"utf16_little_endian_mark_after_its_first_byte_is_text", "7\xFE 21 1 2",
        report("7", "\xFE", "21", "1.000000", "2.000000")},
    {"utf16_big_endian_mark_after_its_first_byte_is_text", "7\xFF 21 1 2",
        report("7", "\xFF", "21", "1.000000", "2.000000")},

    // After the very start a mark is text.
    {"utf8_mark_after_the_start", "7 " + utf8_mark + "Alex 21 1 2",
        report("7", utf8_mark + "Alex", "21", "1.000000", "2.000000")},
    {"utf16_mark_after_the_start",
        "7 \xFF\xFE"
        "Alex 21 1 2",
        report("7",
            "\xFF\xFE"
            "Alex",
            "21", "1.000000", "2.000000")},
    {"second_utf8_mark", utf8_mark + utf8_mark + "7 Alex 21 1 2",
        report("0", utf8_mark + "7", "0", "0.000000", "0.000000")},

    // A Ctrl-Z ends the input on Windows, in bytes and in UTF-16 alike.
    {"ctrl_z",
        "7 \x1A"
        "Alex 21 1.75 65.3\n",
        ctrl_z_after_number},
    {"utf16_ctrl_z",
        utf16_file(u"7 \x1A"
                   u"Alex 21 1.75 65.3\r\n",
            ByteOrder::little_endian),
        ctrl_z_after_number},
    {"utf8_mark_then_ctrl_z",
        utf8_mark
            + "7 \x1A"
              "Alex 21 1.75 65.3\n",
        ctrl_z_after_number},
};

// `text` with CR LF for each line break, as Windows writes a line and a
// console hands over each Enter.
inline std::string with_crlf(std::string_view text)
{
    std::string lines;
    for (const char byte : text) {
        if (byte == '\n')
            lines += '\r';
        lines += byte;
    }
    return lines;
}

// Typed at a Windows console, which hands over what is typed as UTF-16
// units, with CR LF for each Enter.
inline std::u16string console_typed(std::string_view utf8)
{
    return utf16_of(with_crlf(utf8));
}

struct ConsoleRow {
    const char* name;
    std::u16string units;
    std::string stdout_bytes;

    friend void PrintTo(const ConsoleRow& row, std::ostream* os) { *os << row.name; }
};

// Standard input at a Windows console: every row of the table as typed
// there, and what only units can hold. Its units become UTF-8, as a UTF-16
// file's do, and a Ctrl-Z follows the same rule.
inline const std::vector<ConsoleRow> console_rows = [] {
    std::vector<ConsoleRow> typed;
    for (const Row& row : rows)
        typed.push_back({row.name, console_typed(row.stdin_bytes), row.stdout_bytes});
    const ConsoleRow own[] = {
        {"console_name_in_another_script", console_typed("7\n\u5F20\u4E1A\u4E0A\n21\n1.75\n65.3\n"),
            report("7", "\u5F20\u4E1A\u4E0A", "21", "1.750000", "65.300003")},
        // A surrogate pair, which may arrive split.
        {"console_name_beyond_16_bits", console_typed("7 \U00020BB7 21 1 2\n"),
            report("7", "\U00020BB7", "21", "1.000000", "2.000000")},
        // The surrogates' bounds: the last high and low one make the last
        // code point; two low ones, or a high one alone, are no pair.
        {"console_last_code_point", console_typed("7 \U0010FFFF 21 1 2\n"),
            report("7", "\U0010FFFF", "21", "1.000000", "2.000000")},
        {"console_unpaired_surrogates",
            std::u16string{u'7', u' ', char16_t{0xDC00}, char16_t{0xDC00}, u'a', char16_t{0xDBFF}, u'\r',
                u'\n', u'2', u' ', u'3', u' ', u'4'},
            report("7", "\uFFFD\uFFFDa\uFFFD", "2", "3.000000", "4.000000")},
        {"console_ends_after_a_high_surrogate", std::u16string{u'7', u' ', u'a', char16_t{0xD800}},
            report("7", "a\uFFFD", "0", "0.000000", "0.000000")},
        // A CR whose line feed never comes stays a CR: white space.
        {"console_ends_after_a_cr", u"7 Alex\r", report("7", "Alex", "0", "0.000000", "0.000000")},
        {"console_name_cut_at_whole_characters",
            u"7 " + std::u16string(name_room / 3 + 1, u'\u4E1A') + u" 2 3 4\r\n",
            report("7", repeated(std::string_view("\u4E1A"), name_room / 3), "2", "3.000000", "4.000000")},
        {"console_ctrl_z",
            console_typed("7 \x1A"
                          "Alex 21 1.75 65.3\n"),
            ctrl_z_after_number},
    };
    typed.insert(typed.end(), std::begin(own), std::end(own));
    return typed;
}();

} // namespace record_table
