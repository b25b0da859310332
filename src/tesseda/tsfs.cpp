// Not built yet.
#include "tesseda/tesseda.h"
std::int32_t tsfs() { return 0; }
int is_dos_file_char(char) { return 0; }
