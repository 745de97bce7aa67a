/* The same line printed the plain way, with no check that it was written. */
#include <stdio.h>

int main(int argc, char *argv[])
{
    printf("Button Pressed: %s\n", argc > 1 ? argv[1] : "");
    return 0;
}
