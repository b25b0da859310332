// The three file names of a log name, and which of them exist at start.
#include <string_view>

#include "platform/dos_file.h"
#include "platform/size_scan.h"
#include "tesseda/tesseda.h"

void load_file_struct(const char *file_name) {
  // The base name ends at the first "." of the last component: a dot in a folder
  // name (a hidden folder, a version, a temporary folder) belongs to the folder.
  // Names are as long as the command line gives them.
  const std::string_view name(file_name);
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t last_part = separator == std::string_view::npos ? 0 : separator + 1;
  const std::string base(name.substr(0, name.find('.', last_part)));
  file.log_name = base + ".td";
  file.track_name = base + ".trk";
  file.text_name = base + ".log";
}

namespace {

boolean found(const std::string &name, NameSearch &search) { return search.finds(name) ? 1 : 0; }

}  // namespace

void test_exist(JournalFiles &j) {
  // The three names lie in one folder: read once when a name is not there as written.
  NameSearch search(*j.reads);
  file.log = found(file.log_name, search);
  file.track = found(file.track_name, search);
  file.text = found(file.text_name, search);
}
