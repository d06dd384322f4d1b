// Fuzzes the whole run in process: the bytes go in as standard input, and
// what comes out must keep the report's shape, whatever they were. The first
// bytes choose the sizes of the pieces the input arrives in (see
// pieces_from); delivered so, the run must write exactly what it writes
// for the same input delivered whole.
//
// libFuzzer rather than AFL++ on the binary: in process it runs far more
// inputs a second than a process for each, and these checks see the output
// and the status directly instead of only a crash.

#include "fuzz_pieces.hpp"
#include "in_process.hpp"
#include "record_table.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::string shown(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text.substr(0, 60)) {
        if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return quoted + (text.size() > 60 ? "...\"" : "\"");
}

// What broke, where the report's form is kept, then the whole output.
[[noreturn]] void fail(const std::string& what, std::string_view output)
{
    static_cast<void>(std::fprintf(stderr,
        "broken report: %s\n(the report's form is record_table::report_form, in "
        "tests/helpers/record_table.hpp)\n"
        "the output:\n%.*s\n",
        what.c_str(), static_cast<int>(output.size()), output.data()));
    std::abort();
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// -?(0|[1-9][0-9]*) within int's range.
bool is_int(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1))
        return false;
    for (const char c : text)
        if (!is_digit(c))
            return false;
    return text.size() < 10 || text <= (negative ? "2147483648" : "2147483647");
}

// -?(0|[1-9][0-9]*)\.[0-9]{6}, or -?inf, as C's "%f" writes a float.
bool is_fixed6(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    if (text == "inf")
        return true;
    const auto point = text.find('.');
    if (point == std::string_view::npos || point == 0 || point > 39 || text.size() != point + 7)
        return false;
    if (text[0] == '0' && point > 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != point && !is_digit(text[i]))
            return false;
    return true;
}

bool is_name(std::string_view text)
{
    return text.size() < name_capacity
        && text.find_first_of(std::string_view(" \t\n\v\f\r\0", 7)) == std::string_view::npos;
}

// Walks the output: literal texts must come next, values run to a
// delimiter. Each failure names the field after which it happened.
class Report {
public:
    explicit Report(std::string_view output) : output_(output), rest_(output) {}

    void expect(std::string_view literal)
    {
        if (!rest_.starts_with(literal))
            fail("after " + after() + ": expected " + shown(literal) + ", actual " + shown(rest_), output_);
        rest_.remove_prefix(literal.size());
    }

    std::string_view value_of(std::string_view field, std::string_view delimiter)
    {
        field_ = field;
        const auto end = rest_.find(delimiter);
        if (end == std::string_view::npos)
            fail(after() + ": expected a value, then " + shown(delimiter) + ", actual " + shown(rest_),
                output_);
        const auto value = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return value;
    }

    void check(bool ok, const std::string& what) const
    {
        if (!ok)
            fail(after() + ": " + what, output_);
    }

    bool done() const { return rest_.empty(); }

private:
    std::string_view output_;
    std::string_view rest_;
    std::string_view field_;

    // The field last read, or the start.
    std::string after() const
    {
        if (field_.empty())
            return "the start";
        // Appended, not added: g++ 12 warns of a false overlap in the sum.
        std::string text = "{";
        text.append(field_);
        text.append("}");
        return text;
    }
};

// Walks the output along the report's form: its texts must come in order,
// and each field after one must hold a value of its kind.
void check_report(std::string_view output)
{
    using record_table::Field;
    Report report{output};
    report.expect(record_table::prompts);
    std::optional<std::string_view> name_shown;
    const auto& form = record_table::report_form;
    for (std::size_t i = 0; i < form.size(); ++i) {
        report.expect(form[i].text);
        if (!form[i].then)
            continue;
        const Field field = *form[i].then;
        // A value runs to the text after it (the report ends with one).
        const auto value = report.value_of(
            record_table::field_names.at(static_cast<std::size_t>(field)), form.at(i + 1).text);
        const auto is = [&](bool ok, const std::string& kind) {
            report.check(ok, "expected " + kind + ", actual " + shown(value));
        };
        switch (field) {
        case Field::no:
        case Field::age:
            is(is_int(value), "a number");
            break;
        case Field::high:
        case Field::weight:
            is(is_fixed6(value), "a fixed-point number");
            break;
        case Field::name:
            is(is_name(value), "a name");
            is(name_shown.value_or(value) == value,
                "the name shown before, " + shown(name_shown.value_or("")));
            name_shown = value;
            break;
        }
    }
    report.check(report.done(), "output goes on after the closing rule");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto pieces = pieces_from(bytes);

    const auto whole = run_in_process(bytes, {});
    if (whole.status != 0)
        fail("exit status: expected 0, actual " + std::to_string(whole.status), whole.out);
    if (!whole.err.empty())
        fail("standard error: expected nothing, actual " + shown(whole.err), whole.out);
    check_report(whole.out);

    const auto in_pieces = run_in_process(bytes, pieces);
    if (in_pieces.out != whole.out || in_pieces.status != whole.status)
        fail("input in pieces: expected the report of the input whole, actual another", in_pieces.out);
    return 0;
}
