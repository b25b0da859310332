// Not built yet.
#include "tesseda/tesseda.h"
char **editor(int (*)[3], char *, int, int, int, int, int) { return nullptr; }
