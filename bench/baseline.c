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
    printf("----------Program By . %s:", name);
    printf("----------");
    printf("\n----------Welocome everyone.----------");
    puts("----------");
    printf("Your No. %d\n:", no);
    printf("Your Name. %s\n:", name);
    printf("Your Age. %d\n:", Age);
    printf("Your High. %f\n:", High);
    printf("Your Weight. %f\n:", Weight);
    printf("--------------------");
    return 0;
}
