// Not built yet.
#include "platform/dos_find.h"
int findfirst(const char *, ffblk *, int) { return -1; }
