// Not built yet.
#include "platform/dos_file.h"
int dos_open(const std::string &, int, int) { return -1; }
bool lock_shared(int) { return false; }
bool lock_exclusive(int) { return false; }
bool write_all_at(int, std::span<const unsigned char>, long) { return false; }
bool append_all(int, std::span<const char>) { return false; }
bool flush_to_disk(int) { return false; }
bool replace_file(const std::string &, std::span<const unsigned char>) { return false; }
