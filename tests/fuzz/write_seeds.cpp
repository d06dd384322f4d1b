// write_seeds DIR: one seed file in DIR (made where it is missing) for each
// end-to-end case's input, behind the header that has it arrive one byte
// at a time.

#include "record_table.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// One piece size, of 1 byte (see fuzz_pieces.hpp).
constexpr std::string_view one_byte_pieces("\x01\x00", 2);

std::vector<std::pair<const char*, const record_table::Row*>> all_rows()
{
    std::vector<std::pair<const char*, const record_table::Row*>> named;
    for (const auto& row : record_table::rows)
        named.emplace_back("table", &row);
    for (const auto& row : record_table::saved_forms)
        named.emplace_back("saved-forms", &row);
    return named;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        static_cast<void>(std::fputs("usage: write_seeds DIR\n", stderr));
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error) {
        static_cast<void>(std::fprintf(stderr, "write_seeds: %s: %s\n", argv[1], error.message().c_str()));
        return 1;
    }
    for (const auto& [table, row] : all_rows()) {
        const std::string path = std::string(argv[1]) + "/" + table + "-" + row->name;
        const std::string seed = std::string(one_byte_pieces) + row->stdin_bytes;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(seed.data(), 1, seed.size(), file) != seed.size()
            || std::fclose(file) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
