/* Reads all of standard input with the C runtime's own skipping: every
   token with "%*[^ \t\n\v\f\r]", every run of white space after it. */
#include <stdio.h>

int main(void)
{
    for (;;) {
        scanf("%*[^ \t\n\v\f\r]");
        if (scanf("%*[ \t\n\v\f\r]") == EOF)
            break;
    }
    return 0;
}
