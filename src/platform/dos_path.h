// DOS file names on the host: a backslash is a separator, a leading drive letter
// is dropped (the rest taken from the root when it starts with a separator),
// trailing blanks, tabs, CR and LF are dropped, and a path component that does
// not exist as written is matched in its directory without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

// The host path for a DOS name. Wildcards are left as they stand.
std::string dos_to_host(std::string_view dos_name);
