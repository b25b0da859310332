// The create and info commands: start a new, empty journal (asking before an
// existing one is overwritten), and show a journal's totals.
#include <cctype>
#include <cstring>

#include "platform/console.h"
#include "platform/error_line.h"
#include "platform/failure_reason.h"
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

// A name that no booking could use is refused before anything is written.
bool names_fit() {
  for (const std::string *name : {&file.log_name, &file.text_name, &file.track_name}) {
    if (!name_fits(*name)) {
      cmd_msg(10, name->c_str(), 78);
      return false;
    }
  }
  return true;
}

// Once the new journal has taken the old one's place the create is done: what
// fails after that is a warning, never a failed create, which would tell the
// user the old journal is still there.
void warn_after_create(const std::string &step, int err) {
  note_warning(file.log_name + " was created, but " + step + " failed", err);
}

enum class Created { done, failed, journal_appeared };

Created write_journal(bool over_existing) {
  fill_new_record();
  Replacement r;
  r.over_old = over_existing;
  const bool written = write_new_record(r);
  if (!r.renamed) {
    const bool appeared = r.appeared;
    const int why = last_failure();
    replacement_end(r);
    note_failure(why);
    return appeared ? Created::journal_appeared : Created::failed;
  }
  if (!written) warn_after_create("flushing its folder to the disk", last_failure());
  // The history of the new journal begins while it is still locked.
  if (over_existing) {
    file.text = 0;
    if (!append_to_text_log(3))
      warn_after_create("appending its title block to " + file.text_name, last_failure());
  }
  if (!replacement_end(r)) warn_after_create("closing it", last_failure());
  return Created::done;
}

}  // namespace

std::int16_t create_new() {
  if (!names_fit()) return 9;
  // A journal that appears after the first look is never replaced unasked.
  for (bool over_existing = file.log != 0;; over_existing = true) {
    if (over_existing && !overwrite_agreed()) return 8;
    switch (write_journal(over_existing)) {
      case Created::done:
        cmd_msg(11, file.log_name.c_str(), 23);
        return 0;
      case Created::failed:
        cmd_msg(10, file.log_name.c_str(), 78);
        return 9;
      case Created::journal_appeared:
        break;
    }
  }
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
