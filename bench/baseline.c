/* The same run written the straightforward C way, for comparison. The
   build defines NAME_ROOM, the bytes of a name that record keeps
   (name_capacity in src/record.hpp, less the NUL). */
#include <stdio.h>

#define TEXT(x) #x
#define WIDTH(x) TEXT(x)

int no;
char name[NAME_ROOM + 1];
int Age;
float High;
float Weight;

int main(void)
{
    /* The plain C way, which record is measured against: scanf's own
       conversions, every result unexamined, no bounds-checked Annex K
       calls. */
    /* NOLINTBEGIN(cert-err33-c,cert-err34-c) */
    /* NOLINTBEGIN(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling) */
    printf("Input No. :");
    scanf("%d", &no);
    printf("\nInput Your Name :");
    scanf("%" WIDTH(NAME_ROOM) "s", name);
    printf("\nInput Your Age :");
    scanf("%d", &Age);
    printf("\nInput Your High :");
    scanf("%f", &High);
    printf("\nInput Your Weight :");
    scanf("%f", &Weight);
    /* NOLINTEND(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling) */
    /* NOLINTEND(cert-err33-c,cert-err34-c) */
    printf("----------Program By . %s:", name);
    printf("----------");
    printf("\n----------Welocome everyone.----------");
    puts("----------");
    printf("Your No. %d\n:", no);
    printf("Your Name. %s\n:", name);
    printf("Your Age. %d\n:", Age);
    printf("Your High. %f\n:", (double)High);
    printf("Your Weight. %f\n:", (double)Weight);
    printf("--------------------");
    return 0;
}
