// A frame of many pages, which no function of record has: built with the
// program's flags, so that the hardening check can see the probes that
// -fstack-clash-protection puts in such a frame, one a page.

#include <array>
#include <cstdio>

int main(int argc, char** argv)
{
    std::array<char, 65536> frame{};
    if (std::snprintf(frame.data(), frame.size(), "%s %d", argv[0], argc) < 0)
        return 1;
    return std::puts(frame.data()) < 0 ? 1 : 0;
}
