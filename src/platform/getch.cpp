// Not built yet.
#include "platform/keys.h"
int getch() { return end_of_input; }
void keys_script(const std::string &) {}
