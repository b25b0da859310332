// Not built yet.
#include "tesseda/tesseda.h"
void update_log(std::int16_t) {}
int text_log_open() { return -1; }
bool text_log_append(int, std::int16_t) { return false; }
bool text_log_close(int) { return false; }
void secs_2_hr_min_sec(std::uint32_t secs, std::uint32_t *hr, int *min, int *sec) {
  if (secs == 0) {
    *hr = 0, *min = 0, *sec = 0;
    return;
  }
  *sec = static_cast<int>(secs % 60);
  secs /= 60;
  *min = static_cast<int>(secs % 60);
  *hr = secs / 60;
}
