// The total size of the source files that the track file names.
#include "tesseda/tsfs.h"

#include <cstring>

#include "platform/size_scan.h"
#include "platform/text_file.h"
#include "tesseda/tesseda.h"

namespace {

constexpr int window = 256;     // positions 0 to 255 are scanned
constexpr int read_size = 255;  // so one read stores at most 254 characters

// Positions 0 to 255 classified: a name character before any "/" makes an entry.
// Once one is met nothing later can undo it, so the walk ends there.
bool is_entry(const char *buffer) {
  for (int f = 0; f < window; ++f) {
    if (is_dos_file_char(buffer[f])) return true;
    if (buffer[f] == '/') return false;
  }
  return false;
}

// The name starts at the first name character and ends before the first ";"
// after it; without one it runs to the end of the text read, line feed included.
char *name_in_line(char *buffer) {
  int c = 0;
  char *buf_ptr = buffer;
  while (c < window && !is_dos_file_char(*buf_ptr)) {
    ++c;
    ++buf_ptr;
  }
  if (auto *end = static_cast<char *>(std::memchr(buf_ptr, ';', std::size_t(window - c)))) *end = '\0';
  return buf_ptr;
}

}  // namespace

bool read_track_names(ScanDisk &disk, const std::string &track_name,
                      const std::function<void(const char *name)> &take) {
  char buffer[300];
  std::memset(buffer, ' ', window);
  buffer[window] = '\0';
  TextFile file_ptr;
  if (!text_open(file_ptr, disk, track_name)) return false;
  while (text_gets(file_ptr, buffer, read_size)) {
    if (is_entry(buffer)) take(name_in_line(buffer));
    std::memset(buffer, ' ', read_size);
  }
  text_close(file_ptr);
  return true;
}

std::int32_t tsfs(ScanDisk &disk, const ScanSettings &settings) {
  if (file.track == 0) return 0;
  SizeScan scan(disk, settings);
  if (!read_track_names(disk, file.track_name, [&scan](const char *name) { scan.add(name); })) return 0;
  return static_cast<std::int32_t>(scan.total());
}


int is_dos_file_char(char c) {
  const signed char s = static_cast<signed char>(c);
  if (s >= '0' && s <= '9') return 1;
  if ((s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z')) return 1;
  if ((s >= '#' && s <= '$') || (s >= '&' && s <= ')') || (s >= '^' && s <= '`')) return 1;
  switch (s) {
    case '!': case '-': case '@': case '{': case '}': case '~': return 1;
    default: return 0;
  }
}
