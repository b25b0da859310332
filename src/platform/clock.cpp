// Not built yet.
#include "platform/clock.h"
std::uint32_t clock_instant() { return 0; }
void clock_date_text(char (&out)[9]) { out[0] = 0; }
void clock_time_text(char (&out)[9]) { out[0] = 0; }
void clock_set(std::time_t) {}
void clock_use_system() {}
