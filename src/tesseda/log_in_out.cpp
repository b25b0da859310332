// Not built yet.
#include "tesseda/tesseda.h"
std::int16_t log_in_out(std::int16_t, const char *) { return 0; }
std::int32_t hr_min_2_secs(char **) { return 0; }
