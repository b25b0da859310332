// Not built yet.
#include "tesseda/tesseda.h"
void update_log(std::int16_t) {}
int text_log_open() { return -1; }
bool text_log_append(int, std::int16_t) { return false; }
bool text_log_close(int) { return false; }
void secs_2_hr_min_sec(std::uint32_t, std::uint32_t *hr, int *min, int *sec) { *hr = 0; *min = *sec = 0; }
