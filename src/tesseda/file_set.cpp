// Not built yet.
#include "tesseda/tesseda.h"
void load_file_struct(const char *) {}
void test_exist() {}
