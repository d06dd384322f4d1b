// The whole run, top to bottom: five prompts and reads, then the report.

#include "input.hpp"
#include "output.hpp"
#include "record.hpp"
#include "scan.hpp"
#include "utf16.hpp"

// Not static: the tests and the fuzzer run main over and over in one
// process and set the fields back to zero each time.
int no;
char name[name_capacity];
int Age;
float High;
float Weight;

int main()
{
    // Static, as every large buffer of the program (docs/design.md).
    static char input_buffer[Input::buffer_size + 1];
    static char16_t utf16_units[Utf16Decoder::unit_room];
    Output out{1};
    Input in{0, out, input_buffer, utf16_units};

    out.text("Input No. :");
    scan_int(in, no);
    out.text("\nInput Your Name :");
    scan_word(in, name);
    out.text("\nInput Your Age :");
    scan_int(in, Age);
    out.text("\nInput Your High :");
    scan_float(in, High);
    out.text("\nInput Your Weight :");
    scan_float(in, Weight);

    out.text("----------Program By . ");
    out.text(name);
    out.text(":");
    out.text("----------");
    out.text("\n----------Welocome everyone.----------");
    out.text("----------\n");
    out.text("Your No. ");
    out.integer(no);
    out.text("\n:");
    out.text("Your Name. ");
    out.text(name);
    out.text("\n:");
    out.text("Your Age. ");
    out.integer(Age);
    out.text("\n:");
    out.text("Your High. ");
    out.fixed6(High);
    out.text("\n:");
    out.text("Your Weight. ");
    out.fixed6(Weight);
    out.text("\n:");
    out.text("--------------------");

    // A read that failed ended the input as its end would have; it is
    // told here, with a failed write, once the report is out.
    return out.finish(in.error());
}
