// Not built yet.
#include "tesseda/tesseda.h"
std::int16_t create_new() { return 0; }
std::int16_t dump_info() { return 0; }
