// Fuzzes the whole run in process: the bytes go in as standard input, and
// what comes out must keep the report's shape, whatever they were.
//
// libFuzzer rather than AFL++ on the binary: in process it runs tens of
// thousands of inputs a second on a small machine, and these checks see the
// output and the status directly instead of only a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

// The program's own entry and fields, renamed for this build.
int record_main();
extern int no;
extern char name[32];
extern int Age;
extern float High;
extern float Weight;

namespace {

[[noreturn]] void fail(const char* what, std::string_view output)
{
    std::fprintf(stderr, "broken report (%s):\n%.*s\n", what, static_cast<int>(output.size()), output.data());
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
    return text.size() <= 31
        && text.find_first_of(std::string_view(" \t\n\v\f\r\0", 7)) == std::string_view::npos;
}

// Walks the output: literal texts must come next, values run to a delimiter.
class Report {
public:
    explicit Report(std::string_view output) : output_(output), rest_(output) {}

    void expect(std::string_view literal)
    {
        if (!rest_.starts_with(literal))
            fail(std::string(literal).c_str(), output_);
        rest_.remove_prefix(literal.size());
    }

    std::string_view value_before(std::string_view delimiter)
    {
        const auto end = rest_.find(delimiter);
        if (end == std::string_view::npos)
            fail("a value is not closed", output_);
        const auto value = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return value;
    }

    void check(bool ok, const char* what) const
    {
        if (!ok)
            fail(what, output_);
    }

    bool done() const { return rest_.empty(); }

private:
    std::string_view output_;
    std::string_view rest_;
};

void check_report(std::string_view output)
{
    Report report{output};
    report.expect("Input No. :\nInput Your Name :\nInput Your Age :\nInput Your High :\nInput Your Weight :");
    report.expect("----------Program By . ");
    const auto banner_name = report.value_before(":----------\n");
    report.expect(":----------\n----------Welocome everyone.--------------------\nYour No. ");
    report.check(is_int(report.value_before("\n:")), "number");
    report.expect("\n:Your Name. ");
    const auto echoed_name = report.value_before("\n:");
    report.check(is_name(echoed_name) && echoed_name == banner_name, "name");
    report.expect("\n:Your Age. ");
    report.check(is_int(report.value_before("\n:")), "age");
    report.expect("\n:Your High. ");
    report.check(is_fixed6(report.value_before("\n:")), "height");
    report.expect("\n:Your Weight. ");
    report.check(is_fixed6(report.value_before("\n:")), "weight");
    report.expect("\n:--------------------");
    report.check(report.done(), "output goes on after the closing rule");
}

const int input_file = memfd_create("stdin", 0);
const int output_file = memfd_create("stdout", 0);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Each run starts as a new process does: fields at zero, fresh streams.
    no = 0;
    std::memset(name, 0, sizeof name);
    Age = 0;
    High = 0.0F;
    Weight = 0.0F;
    if (input_file < 0 || output_file < 0 || ftruncate(input_file, 0) != 0 || ftruncate(output_file, 0) != 0
        || pwrite(input_file, data, size, 0) != static_cast<ssize_t>(size)
        || lseek(input_file, 0, SEEK_SET) != 0 || lseek(output_file, 0, SEEK_SET) != 0
        || dup2(input_file, 0) != 0 || dup2(output_file, 1) != 1)
        std::abort();

    const int status = record_main();

    std::string output(static_cast<std::size_t>(lseek(output_file, 0, SEEK_CUR)), '\0');
    if (pread(output_file, output.data(), output.size(), 0) != static_cast<ssize_t>(output.size()))
        std::abort();
    if (status != 0)
        fail("exit status is not 0", output);
    check_report(output);
    return 0;
}
