#pragma once

#include "descriptor.hpp"
#include "utf16.hpp"

#include <cstddef>
#include <span>

// On Windows a Ctrl-Z ends the input, as the C runtime's text mode has it
// end a file, a pipe or the console: what comes before it is read, nothing
// after it. The one statement of the rule, for every form below.
#ifdef _WIN32
inline constexpr bool ctrl_z_ends_input = true;
#else
inline constexpr bool ctrl_z_ends_input = false;
#endif

// Standard input as the text the reader takes, in whichever form it comes.
// A console (descriptor.hpp's is_console) hands over UTF-16 units, which
// are read as the UTF-8 bytes they make (utf16.hpp). The first bytes say
// the form:
//
//   EF BB BF   UTF-8's byte order mark (Notepad's "UTF-8 with BOM"): the
//              mark is dropped, the bytes after it are passed on.
//   FF FE      UTF-16, little-endian (PowerShell 5.1's `>`, Notepad's
//   FE FF      "UTF-16 LE"), or big-endian: the mark is dropped, the
//              rest is passed on as UTF-8, as the console's units are;
//              an odd byte at the very end becomes U+FFFD, or joins the
//              U+FFFD of a high surrogate before it.
//   anything   bytes, passed on as they are.
//
// A mark counts only at the very start, however its bytes arrive; anywhere
// else it is text. Reads come through the descriptor seam (descriptor.hpp);
// a failed read ends the input as its end does, and is kept for error().
class TextSource {
public:
    // The longest mark: every read takes at least this many bytes.
    static constexpr std::size_t longest_mark = 3;

    // `utf16_units` is the UTF-16 decoders' room (utf16.hpp), which each
    // read of the console fills with units, or each read of a UTF-16 file
    // with bytes, two to a unit: never both, as a console's bytes are
    // UTF-8 and so never begin with a UTF-16 mark.
    TextSource(int fd, std::span<char16_t> utf16_units);

    // Reads at most `size` bytes (at least `longest_mark`) of text into
    // `into`: the count, or 0 at the end of input, which is final: the
    // descriptor is never read again.
    std::size_t read(char* into, std::size_t size);

    // 0, or the errno of the read that failed and so ended the input.
    int error() const { return error_; }

private:
    enum class Form : unsigned char { undecided, bytes, utf16_little_endian, utf16_big_endian };

    // The first read: no further than a mark reaches, as its bytes decide
    // the form.
    std::size_t read_first(char* into, std::size_t size);
    // A read of input whose form is bytes.
    std::size_t read_bytes(char* into, std::size_t size);
    // A read of a UTF-16 file, decoded into UTF-8.
    std::size_t read_utf16_file(char* into, std::size_t size);
    // The input's bytes, before any form: the console's units decoded into
    // UTF-8, or what the descriptor hands over.
    std::size_t read_input(char* into, std::size_t size);
    // A read's count; a count of 0 (its end, or a failure) ends the input
    // for good.
    std::size_t count_or_end(ReadResult result);
    // The bytes of a read, up to a Ctrl-Z where one ends the input.
    std::size_t up_to_ctrl_z(const char* bytes, std::size_t count);
    // What the UTF-16 file's decoder reads: the file's bytes, paired into
    // units.
    std::size_t read_file_units(char16_t* into, std::size_t size);

    int fd_;
    bool console_;
    Form form_ = Form::undecided;
    bool ended_ = false;
    int error_ = 0;
    // The first byte of a unit whose second is still to come, or -1.
    int held_byte_ = -1;
    // The last unit handed over was a high surrogate, which the decoder
    // holds until it sees what follows.
    bool high_surrogate_last_ = false;
    // The console's units and a UTF-16 file's, each decoded by its own;
    // only one is ever used, so the two share one room.
    Utf16Decoder console_text_;
    Utf16Decoder utf16_file_text_;
};
