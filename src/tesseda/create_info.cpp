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
  cmd_msg(msg_overwrite_question, file.log_name.c_str(), colour_error);
  gotoxy(overwrite_answer_column, wherey() - question_rows_up);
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

// A name that no booking could use is refused before anything is written: the
// first such name, null when all fit.
const std::string *name_not_fitting() {
  for (const std::string *name : {&file.log_name, &file.text_name, &file.track_name})
    if (!name_fits(*name)) return name;
  return nullptr;
}

// Once the new journal has taken the old one's place the create is done: what
// fails after that is a warning, never a failed create, which would tell the
// user the old journal is still there.
void warn_after_create(const std::string &step, int err) {
  note_warning(file.log_name + " was created, but " + step + " failed", err);
}

enum class Created { done, failed, journal_appeared };

// How the write ended, and for a failed one the host's reason.
struct Written {
  Created created = Created::done;
  int err = 0;
};

Written write_journal(bool over_existing) {
  fill_new_record();
  Replacement r;
  r.over_old = over_existing;
  const bool written = write_new_record(r);
  if (!r.renamed) {
    // The reason is taken before the tidying up, whose calls may fail as well.
    const Written w{r.appeared ? Created::journal_appeared : Created::failed, last_failure()};
    replacement_end(r);
    return w;
  }
  if (!written) warn_after_create("flushing its folder to the disk", last_failure());
  // The history of the new journal begins while it is still locked.
  if (over_existing) {
    file.text = 0;
    if (!append_to_text_log(log_title_block))
      warn_after_create("appending its title block to " + file.text_name, last_failure());
  }
  if (!replacement_end(r)) warn_after_create("closing it", last_failure());
  return {};
}

}  // namespace

Ending create_new() {
  if (const std::string *name = name_not_fitting()) return end_with(Outcome::create_failed, *name);
  // A journal that appears after the first look is never replaced unasked.
  for (bool over_existing = file.log != 0;; over_existing = true) {
    if (over_existing && !overwrite_agreed())
      return end_with(Outcome::overwrite_declined, file.log_name);
    const Written w = write_journal(over_existing);
    switch (w.created) {
      case Created::done: return end_with(Outcome::journal_created, file.log_name);
      case Created::failed: return end_with(Outcome::create_failed, file.log_name, w.err);
      case Created::journal_appeared: break;
    }
  }
}

Ending dump_info() {
  if (!file.log) return end_with(Outcome::info_log_not_found, file.log_name);
  int fd = -1;
  switch (read_record(false, &fd)) {
    case RecordRead::cannot_open: return end_with(Outcome::info_log_unopened, file.log_name);
    case RecordRead::corrupt: return end_with(Outcome::info_log_corrupt, file.log_name);
    case RecordRead::ok: break;
  }
  close_record(fd);
  return end_with(Outcome::info_shown, file.log_name);
}
