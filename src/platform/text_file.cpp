// Not built yet.
#include "platform/text_file.h"
bool text_open(TextFile &, const std::string &) { return false; }
bool text_gets(TextFile &, char *, int) { return false; }
void text_close(TextFile &) {}
