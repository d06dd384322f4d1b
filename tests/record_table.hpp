#pragma once

// The end-to-end cases: standard input against the exact standard output.
// Shared by the end-to-end test and the fuzzer's seed corpus.

#include "example_data.hpp"
#include "record.hpp"

#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace record_table {

struct Row {
    const char* name;
    std::string stdin_bytes;
    std::string stdout_bytes;
    std::string stderr_bytes{};
    int status = 0;

    friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

inline std::string joined(std::span<const std::string_view> pieces, std::string_view after_each = "")
{
    std::string text;
    for (const auto piece : pieces)
        (text += piece) += after_each;
    return text;
}

inline const std::string prompts = joined(example_data::prompts);

// The report alone, once its prompts are out, for a record shown with these values.
inline std::string report_alone(const std::string& no, const std::string& name, const std::string& age,
    const std::string& high, const std::string& weight)
{
    const std::pair<std::string_view, const std::string&> fields[]
        = {{"{no}", no}, {"{name}", name}, {"{age}", age}, {"{high}", high}, {"{weight}", weight}};
    std::string text(example_data::report);
    for (const auto& [placeholder, value] : fields) {
        for (auto at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    return text;
}

// Everything the program writes for a record: its prompts, then the report.
inline std::string report(const std::string& no, const std::string& name, const std::string& age,
    const std::string& high, const std::string& weight)
{
    return prompts + report_alone(no, name, age, high, weight);
}

using example_data::shown;
inline const std::string example_input = joined(example_data::answers, "\n");
inline const std::string example_report_alone = report_alone(std::string(shown[0]), std::string(shown[1]),
    std::string(shown[2]), std::string(shown[3]), std::string(shown[4]));
inline const std::string example = prompts + example_report_alone;
// The example's answers with `separators` around them: one before each
// answer, and the last one after them all.
inline std::string example_between(std::initializer_list<std::string_view> separators)
{
    std::string text;
    const auto* separator = separators.begin();
    for (const auto answer : example_data::answers)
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

    // Integers: decimal, signed, saturating.
    {"leading_zeros", "007 a 0021 0 0", report("7", "a", "21", "0.000000", "0.000000")},
    {"negative_and_plus", "-5 a +21 -1.5 +2", report("-5", "a", "21", "-1.500000", "2.000000")},
    {"int_limits", "2147483647 a -2147483648 0 0",
        report("2147483647", "a", "-2147483648", "0.000000", "0.000000")},
    {"int_saturates", "2147483648 a -99999999999999999999999 0 0",
        report("2147483647", "a", "-2147483648", "0.000000", "0.000000")},

    // A number stops at the first byte that cannot continue it; that byte
    // and the rest wait for the next read.
    {"fraction_at_number", "12.5\n30\n1.8\n70\n", report("12", ".5", "30", "1.800000", "70.000000")},
    {"fraction_at_number_then_word", "12.5\nBob\n1.8\n70\n", report("12", ".5", "0", "0.000000", "0.000000")},
    {"letters_at_number", "abc\n30\n1.8\n70\n", report("0", "abc", "30", "1.800000", "70.000000")},
    {"two_word_name", "7\nAlex Smith\n21\n1.75\n65.3\n", report("7", "Alex", "0", "0.000000", "0.000000")},
    {"lone_sign_is_consumed", "-x 21 1 2", report("0", "x", "21", "1.000000", "2.000000")},
    {"digits_glued_to_name", "7Alex 21 1 2", report("7", "Alex", "21", "1.000000", "2.000000")},
    {"exponent_without_digits", "1 a 2 1e x", report("1", "a", "2", "1.000000", "0.000000")},
    {"point_without_digits", "1 a 2 . 3", report("1", "a", "2", "0.000000", "3.000000")},
    {"hex_is_not_a_number", "1 a 2 0x10 3", report("1", "a", "2", "0.000000", "0.000000")},
    {"inf_and_nan_are_not_numbers", "1 a 2 inf nan", report("1", "a", "2", "0.000000", "0.000000")},

    // Floats: stored in single precision, printed with six decimals.
    {"single_precision_shows", "1 a 2 170.2 2", report("1", "a", "2", "170.199997", "2.000000")},
    {"float_forms", "1 a 2 .5 5.", report("1", "a", "2", "0.500000", "5.000000")},
    {"float_exponents", "1 a 2 1.5E-1 2e+3", report("1", "a", "2", "0.150000", "2000.000000")},
    {"negative_zero", "1 a 2 -0 -0.0e5", report("1", "a", "2", "-0.000000", "-0.000000")},
    {"largest_float", "1 a 2 3.4028235e38 -3.4028235e38",
        report("1", "a", "2", "340282346638528859811704183484516925440.000000",
            "-340282346638528859811704183484516925440.000000")},
    {"beyond_largest_float", "1 a 2 1e39 -1e99999999999999999999", report("1", "a", "2", "inf", "-inf")},
    {"below_smallest_float", "1 a 2 1e-46 -1e-99999999999999999999",
        report("1", "a", "2", "0.000000", "-0.000000")},
    {"rounds_at_sixth_decimal", "1 a 2 0.0000015 2.5e-6", report("1", "a", "2", "0.000002", "0.000002")},

    // The name: as much as there is room for; the rest of a longer token is skipped.
    {"longest_name", "1 " + longest_name + " 2 3 4", report("1", longest_name, "2", "3.000000", "4.000000")},
    {"name_cut_at_its_room", "1 " + longest_name + "EXTRA 2 3 4",
        report("1", longest_name, "2", "3.000000", "4.000000")},
    {"name_of_10000_bytes", "1 " + std::string(10000, 'n') + " 2 3 4",
        report("1", std::string(name_room, 'n'), "2", "3.000000", "4.000000")},
    {"name_cut_keeps_whole_characters", "1 " + std::string(name_room - 1, 'a') + "\xC3\xA9 2 3 4",
        report("1", std::string(name_room - 1, 'a'), "2", "3.000000", "4.000000")},
    {"longest_name_in_characters", "1 " + std::string(name_room - 2, 'a') + "\xC3\xA9 2 3 4",
        report("1", std::string(name_room - 2, 'a') + "\xC3\xA9", "2", "3.000000", "4.000000")},
    // A 3-byte character that starts with E0, cut after its second byte.
    {"name_cut_inside_e0_character", "1 " + std::string(name_room - 2, 'a') + "\xE0\xA4\xB9 2 3 4",
        report("1", std::string(name_room - 2, 'a'), "2", "3.000000", "4.000000")},
    {"name_shows_up_to_a_nul", std::string("1 ab\0cd 2 3 4", 13),
        report("1", "ab", "2", "3.000000", "4.000000")},
};

} // namespace record_table
