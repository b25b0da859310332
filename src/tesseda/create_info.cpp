// The create and info commands: start a new, empty journal (asking before an
// existing one is overwritten), and show a journal's totals.
#include <cctype>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/error_line.h"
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
  stamp_fields(clock_now(), dat.last_date, dat.last_time);
  std::memcpy(dat.create_date, dat.last_date, sizeof dat.create_date);
  std::memcpy(dat.create_time, dat.last_time, sizeof dat.create_time);
  std::memset(dat.reserved, reserved_fill, sizeof dat.reserved);
}

// A name that no booking could use is refused before anything is written: the
// first such name, null when all fit.
const std::string *name_not_fitting(JournalFiles &j, Reason &why) {
  for (const std::string *name : {&file.log_name, &file.text_name, &file.track_name})
    if (!name_fits(j, *name, why)) return name;
  return nullptr;
}

// Once the new journal has taken the old one's place the create is done: what
// fails after that is a warning, never a failed create, which would tell the
// user the old journal is still there.
void warn_after_create(JournalFiles &j, const std::string &step, const Reason &why) {
  note_warning(j.warnings, file.log_name + " was created, but " + step + " failed", why);
}

enum class Created { done, failed, journal_appeared };

// How the write ended, and for a failed one the reason.
struct Written {
  Created created = Created::done;
  Reason why;
};

// Ends a create whose new journal is not in place: an existing one is as it
// was. The reason is the failure's, not one of the tidying up after it.
Written not_created(JournalFiles &j, Replacement &r, const Reason &why) {
  const Written w{r.appeared ? Created::journal_appeared : Created::failed, why};
  Reason ignored;
  replacement_end(j, r, ignored);
  return w;
}

// The text log's step of a create over a journal, made while the old journal
// is locked and before the new one takes its place: what the old journal's last
// booking left missing (mended from its record), then the new journal's title
// block, in one append. A create stopped or failed after it leaves the old
// journal under a title block that no record carries, and its next booking
// numbers on. False when the text log could not be written, with the reason.
bool append_title_block(JournalFiles &j, const Replacement &r, Reason &why) {
  const Data fresh = dat;
  TextLogFile t;
  if (!text_log_open(j, t, why)) return false;
  std::string lines;
  Reason ignored;  // an old record that cannot be read is mended from nothing
  if (r.old_fd >= 0 && read_open_record(j, r.old_fd, ignored) == RecordRead::ok)
    lines = text_log_mend(j, t);
  dat = fresh;
  lines += text_log_lines(file.log_name, dat, true, {});
  return text_log_append_and_close(j, t, lines, why);
}

Written write_journal(JournalFiles &j, bool over_existing) {
  Replacement r;
  r.over_old = over_existing;
  Reason why;
  if (!replacement_begin(j, file.log_name, r, why)) return not_created(j, r, why);
  fill_new_record();
  if (!write_new_record(j, r, why)) return not_created(j, r, why);
  // The text log is no part of the binary log: a create whose title block cannot
  // be appended goes on, and says so once it is done.
  Reason title_why;
  const bool titled = !over_existing || append_title_block(j, r, title_why);
  const bool durable = replacement_commit(j, r, why);
  if (!r.renamed) return not_created(j, r, why);
  if (!titled) warn_after_create(j, "appending its title block to " + file.text_name, title_why);
  if (!durable) warn_after_create(j, "flushing its folder to the disk", why);
  Reason close_why;
  if (!replacement_end(j, r, close_why)) warn_after_create(j, "closing it", close_why);
  return {};
}

}  // namespace

Ending create_new(JournalFiles &j) {
  Reason why;
  if (const std::string *name = name_not_fitting(j, why))
    return end_with(Outcome::create_failed, *name, why);
  // A journal that appears after the first look is never replaced unasked.
  for (bool over_existing = file.log != 0;; over_existing = true) {
    if (over_existing && !overwrite_agreed())
      return end_with(Outcome::overwrite_declined, file.log_name);
    const Written w = write_journal(j, over_existing);
    switch (w.created) {
      case Created::done: return end_with(Outcome::journal_created, file.log_name);
      case Created::failed: return end_with(Outcome::create_failed, file.log_name, w.why);
      case Created::journal_appeared: break;
    }
  }
}

Ending dump_info(JournalFiles &j) {
  if (!file.log) return end_with(Outcome::info_log_not_found, file.log_name);
  RecordFile record;
  Reason why;
  switch (read_record(j, record, false, Lock::shared, nullptr, why)) {
    case RecordRead::cannot_open: return end_with(Outcome::info_log_unopened, file.log_name, why);
    case RecordRead::corrupt: return end_with(Outcome::info_log_corrupt, file.log_name);
    case RecordRead::ok: break;
  }
  Reason ignored;  // a read-only journal shown whole: its close changes nothing
  journal_close(j, record.fd, ignored);
  return end_with(Outcome::info_shown, file.log_name);
}
