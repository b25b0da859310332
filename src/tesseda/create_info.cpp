// The create and info commands: start a new, empty journal (asking before an
// existing one is overwritten), and show a journal's totals.
#include <cctype>
#include <cstring>

#include "platform/console.h"
#include "platform/keys.h"
#include "tesseda/header_record.h"
#include "tesseda/tesseda.h"

namespace {

constexpr std::uint32_t description_word = 0x2B69B422;
constexpr std::uint32_t id_word_value = 0x16F19C0A;
constexpr unsigned char reserved_fill = 0xA8;

// The overwrite question: true for "y". The cursor waits two columns after
// "y/n" on the question's row; a closed input answers "n", so nothing is lost.
bool overwrite_agreed() {
  cmd_msg(9, file.log_name.c_str(), 78);
  gotoxy(58, wherey() - 4);
  int key;
  do {
    key = getch();
    if (key == end_of_input) key = 'n';
    key = std::tolower(static_cast<unsigned char>(key));
  } while (key != 'y' && key != 'n');
  stdout_newlines(4);
  return key == 'y';
}

void fill_new_record() {
  dat.description = description_word;
  dat.total_time = 0;
  dat.l_in_time = 0;
  dat.l_out_time = 0;
  dat.total_size = 0;
  dat.total_entrys = 0;
  dat.last_entry = 0;
  dat.id_word = id_word_value;
  std::memset(dat.last_name, 0, sizeof dat.last_name);
  std::strcpy(dat.last_name, "new log");
  stamp_date(dat.last_date);
  stamp_time(dat.last_time);
  std::memcpy(dat.create_date, dat.last_date, sizeof dat.create_date);
  std::memcpy(dat.create_time, dat.last_time, sizeof dat.create_time);
  std::memset(dat.reserved, reserved_fill, sizeof dat.reserved);
}

}  // namespace

std::int16_t create_new() {
  const bool over_existing = file.log != 0;
  if (over_existing && !overwrite_agreed()) return 8;
  fill_new_record();
  Replacement r;
  bool ok = write_new_record(r);
  // Once the new journal is in place, and while it is still locked, its history
  // in the text log begins; a text log that cannot be written is skipped.
  if (r.renamed && over_existing) {
    file.text = 0;
    update_log(3);
  }
  ok = replacement_end(r) && ok;
  if (!ok) {
    cmd_msg(10, file.log_name.c_str(), 78);
    return 9;
  }
  cmd_msg(11, file.log_name.c_str(), 23);
  return 0;
}

std::int16_t dump_info() {
  if (!file.log) {
    cmd_msg(3, file.log_name.c_str(), 78);
    return 10;
  }
  int fd = -1;
  switch (read_record(false, &fd)) {
    case RecordRead::cannot_open:
      cmd_msg(4, file.log_name.c_str(), 78);
      return 11;
    case RecordRead::corrupt:
      cmd_msg(5, file.log_name.c_str(), 78);
      return 12;
    case RecordRead::ok:
      break;
  }
  close_record(fd);
  cmd_msg(12, file.log_name.c_str(), 23);
  return 0;
}
