#include "piecewise.hpp"

#include "descriptor.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace {

std::string fed;
std::size_t next = 0;
std::vector<std::size_t> sizes;
std::size_t size_index = 0;
std::size_t piece_left = 0;
int error_at_end = 0;
std::map<int, std::string> outputs;

} // namespace

namespace piecewise {

void feed(std::string_view input, std::vector<std::size_t> piece_sizes, int read_error)
{
    error_at_end = read_error;
    fed = input;
    next = 0;
    sizes = std::move(piece_sizes);
    std::erase(sizes, 0);
    size_index = 0;
    piece_left = 0;
    outputs.clear();
}

std::string written(int fd)
{
    return outputs[fd];
}

} // namespace piecewise

ReadResult read_some(int /*fd*/, char* into, std::size_t size)
{
    const std::size_t left = fed.size() - next;
    if (left == 0)
        return {0, error_at_end};
    if (piece_left == 0)
        piece_left = sizes.empty() ? left : sizes[size_index++ % sizes.size()];
    const std::size_t count = std::min({size, piece_left, left});
    std::copy_n(fed.data() + next, count, into);
    next += count;
    piece_left -= count;
    return {count, 0};
}

int write_all(int fd, const char* bytes, std::size_t size)
{
    outputs[fd].append(bytes, size);
    return 0;
}
