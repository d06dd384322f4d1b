// write_seeds DIR: one seed file in DIR for each end-to-end case's input.

#include "../record_table.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: write_seeds DIR\n", stderr);
        return 2;
    }
    for (const auto& row : record_table::rows) {
        const std::string path = std::string(argv[1]) + "/" + row.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr
            || std::fwrite(row.stdin_bytes.data(), 1, row.stdin_bytes.size(), file) != row.stdin_bytes.size()
            || std::fclose(file) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
