// What Windows reads from record.exe itself: the version resource of its
// Properties page, and the PE header's security flags.

#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Inspects the file at record_path() as data, without running it. For the version resource, SetUp
// copies the whole block into data_ before the test body, and both value() and the fixed-info
// query then get pointers into that buffer, so it must stay unchanged while they are in use. A
// fatal failure in SetUp keeps the body from running on an empty block. The PE header test needs
// no fixture: it loads the file and follows its offsets by hand.
class VersionResource : public testing::Test {
protected:
    void SetUp() override
    {
        const auto path = record_path();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_GT(size, 0U) << "no version resource in " << path;
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data_.data()));
    }

    // A string of the US English, Unicode block; empty when it is missing.
    std::string value(const char* key)
    {
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        char* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data_.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)
            || length == 0)
            return {};
        // The reported length counts the terminating null, which must not end up in the string:
        // "record" comes back with length 7 and 6 characters are kept.
        return std::string(text, length - 1);
    }

    std::vector<char> data_;
};

TEST_F(VersionResource, NamesTheProgramAndItsVersion)
{
    EXPECT_EQ(value("FileVersion"), RECORD_VERSION);
    EXPECT_EQ(value("ProductVersion"), RECORD_VERSION);
    EXPECT_EQ(value("ProductName"), "record");
    EXPECT_EQ(value("InternalName"), "record");
    EXPECT_EQ(value("OriginalFilename"), "record.exe");
    EXPECT_EQ(value("CompanyName"), RECORD_COPYRIGHT_HOLDER);
    EXPECT_EQ(value("FileDescription"), "record: " RECORD_DESCRIPTION);
    EXPECT_EQ(value("LegalCopyright"), "Copyright (c) " RECORD_COPYRIGHT ". MIT License.");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each 32-bit field packs two 16-bit numbers: MS 0x00010002 and LS 0x00030000 give "1.2.3".
    // The low word of LS, the fourth number, is not compared.
    const std::string numeric = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "."
        + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "."
        + std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numeric, RECORD_VERSION);
}

TEST(PeHeader, KeepsAddressRandomisationAndNoExecuteData)
{
    std::ifstream file(record_path(), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    // Little-endian, as PE stores its fields; at() throws on a file cut short, which fails the
    // test.
    const auto read32 = [&](std::size_t at) {
        return std::uint32_t{bytes.at(at)} | std::uint32_t{bytes.at(at + 1)} << 8
            | std::uint32_t{bytes.at(at + 2)} << 16 | std::uint32_t{bytes.at(at + 3)} << 24;
    };
    const std::size_t pe = read32(0x3C);
    ASSERT_EQ(read32(pe), 0x00004550U) << "no PE signature";
    // The optional header follows the signature and the 20-byte file header.
    const std::size_t optional = pe + 4 + 20;
    ASSERT_EQ(bytes.at(optional) | bytes.at(optional + 1) << 8, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    // DllCharacteristics, two bytes at offset 70 of the optional header.
    const unsigned flags = bytes.at(optional + 70) | bytes.at(optional + 71) << 8U;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA);
}

} // namespace
