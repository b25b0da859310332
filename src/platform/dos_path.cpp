// Not built yet.
#include "platform/dos_path.h"
std::string dos_to_host(std::string_view dos_name) { return std::string(dos_name); }
