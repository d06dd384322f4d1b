// expected_texts < CASES: what record writes, from the end-to-end table's
// statement of it (record_table.hpp), for the Wine console test, which is
// Python and so cannot include it. Writes the five prompts, then for each
// line of standard input the report alone, each text followed by a NUL.
// A line is either "example NAME" (the example's values with that name) or
// "values NO NAME AGE HIGH WEIGHT", its words separated by tabs; bytes in
// and out are UTF-8, untouched.

#include "record_table.hpp"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> words_of(std::string_view line)
{
    std::vector<std::string> words;
    for (auto tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t')) {
        words.emplace_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    words.emplace_back(line);
    return words;
}

bool put(std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fputc('\0', stdout) != EOF;
}

} // namespace

int main()
{
    // Bytes as they are: no CR added before a line break, none taken away.
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
    bool ok = true;
    for (const auto prompt : record_table::prompt_texts)
        ok = ok && put(prompt);
    std::string line;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        const auto words = words_of(line);
        line.clear();
        auto values = record_table::example_shown;
        if (words.size() == 2 && words[0] == "example") {
            values[1] = words[1];
        } else if (words.size() == 6 && words[0] == "values") {
            std::copy(words.begin() + 1, words.end(), values.begin());
        } else {
            static_cast<void>(std::fputs("expected_texts: a line is not a case\n", stderr));
            return 2;
        }
        ok = ok && put(record_table::report_alone(values[0], values[1], values[2], values[3], values[4]));
    }
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
