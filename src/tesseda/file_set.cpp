// The three file names of a log name, and which of them exist at start.
#include <cstring>

#include "platform/dos_find.h"
#include "tesseda/tesseda.h"

void load_file_struct(const char *file_name) {
  // The base name ends at the first "." wherever it stands, even in a directory
  // part; names are as long as the command line gives them.
  const std::string base(file_name, std::strcspn(file_name, "."));
  file.log_name = base + ".td";
  file.track_name = base + ".trk";
  file.text_name = base + ".log";
}

namespace {

boolean found(const std::string &name) {
  ffblk fs;
  return findfirst(name.c_str(), &fs, 0) == 0 ? 1 : 0;
}

}  // namespace

void test_exist() {
  file.log = found(file.log_name);
  file.track = found(file.track_name);
  file.text = found(file.text_name);
}
