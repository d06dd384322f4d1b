/* Reads standard input in large blocks, each followed by a NUL, and runs
   along each the C library's span function named by the first argument
   (strspn or strcspn) with the set of bytes of the second, stepping over
   every byte that stops it: the tuned code that record hands its long
   runs to, alone, so that record's cost per byte is held to what the C
   library costs on the same machine. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char block[65536 + 1];
/* The set, copied from the arguments, which lie where the length of the
   program's path puts them: where the set lies moves the cost of a call
   (on the UTF-16 name, 21.6 or 23.0 instructions a byte by the path, 18.5
   from here). */
static char set[64];

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "strspn") != 0 && strcmp(argv[1], "strcspn") != 0)
        || strlen(argv[2]) >= sizeof set) {
        (void)fputs("usage: record_span strspn|strcspn SET (of fewer than 64 bytes)\n", stderr);
        return 2;
    }
    size_t (*const span)(const char*, const char*) = strcmp(argv[1], "strspn") == 0 ? strspn : strcspn;
    /* glibc has no memcpy_s, which the analyzer would have. */
    /* NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling) */
    memcpy(set, argv[2], strlen(argv[2]) + 1);
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block, sizeof block - 1);
        if (got < 0) {
            perror("record_span: read");
            return 1;
        }
        if (got == 0)
            return 0;
        block[got] = '\0';
        for (size_t at = 0; at < (size_t)got; ++at)
            at += span(block + at, set);
    }
}
