// The write set of one booking and its undo.
#include "tesseda/booking.h"

#include "platform/dos_file.h"
#include "platform/error_line.h"

namespace {

// The booking's record still on the disk, locked: when its descriptor was lost
// to a close that failed, the file is opened and locked again, and it counts
// only while it still holds this booking's image. Once another run booked on
// top of it, undoing would lose that run's entry.
bool record_still_ours(JournalFiles &j, Booking &b, const RecordImage &written, Reason &why) {
  if (b.record.fd >= 0) return true;
  if (!lock_record(j, b.record, true, Lock::exclusive, why)) return false;
  RecordImage now{};
  return j.disk->read_at(b.record.fd, now, 0, why) == long(now.size()) && now == written;
}

// Entries this booking counted, as the warning names them.
std::string entries_of(const RecordImage &written, const RecordImage &before) {
  Data was{}, now{};
  data_from_image(before, was);
  data_from_image(written, now);
  const unsigned last = now.total_entrys, first = unsigned(std::uint16_t(was.total_entrys + 1));
  if (first == last) return "entry " + std::to_string(last);
  return "entries " + std::to_string(first) + " to " + std::to_string(last);
}

// Takes the booking back: first its lines from the text log, then the record,
// so that a run stopped in between leaves the record one booking ahead of the
// text log, which the next booking's mend explains. Where the lines cannot be
// taken back the record's entry stands with them, and the user is told: a
// number is never used twice. Failures of the undo are told as warnings with
// their own reasons; the failure that made it is the run's reason.
void undo(JournalFiles &j, Booking &b, const RecordImage &written) {
  Reason why;
  if (!record_still_ours(j, b, written, why) || !text_log_undo(j, b.text, why)) {
    const std::string files =
        b.text.appended > 0 ? file.log_name + " and " + file.text_name : file.log_name;
    note_warning(j.warnings,
                 entries_of(written, b.before) + " stays booked in " + files +
                     ": the booking could not be taken back",
                 why);
    return;
  }
  if (!rewrite_record(j, b.record, b.before, why))
    note_warning(j.warnings,
                 entries_of(written, b.before) + " stays counted in " + file.log_name +
                     ": its record could not be written back; the next booking writes its lines",
                 why);
}

BookingResult fail_and_undo(JournalFiles &j, Booking &b, const RecordImage &written,
                            BookingResult failed) {
  undo(j, b, written);
  abandon_booking(j, b);
  return failed;
}

}  // namespace

bool open_text_log(JournalFiles &j, Booking &b, Reason &why) {
  if (text_log_open(j, b.text, why) && text_log_append(j, b.text, text_log_mend(j, b.text), why)) {
    text_log_keep(b.text);
    return true;
  }
  Reason ignored;
  text_log_undo(j, b.text, ignored);
  abandon_booking(j, b);
  return false;
}

BookingResult commit_booking(JournalFiles &j, Booking &b, const std::string &lines, Reason &why) {
  const RecordImage written = image_with_check_sum();
  if (!rewrite_record(j, b.record, written, why))
    return fail_and_undo(j, b, written, booking_record_unusable);
  if (!text_log_append(j, b.text, lines, why) || !text_log_close(j, b.text, why))
    return fail_and_undo(j, b, written, booking_text_log_failed);
  const bool closed = journal_close(j, b.record.fd, why);
  b.record.fd = -1;
  if (!closed) return fail_and_undo(j, b, written, booking_record_unusable);
  return booking_done;
}

void abandon_booking(JournalFiles &j, Booking &b) {
  Reason ignored;  // what made the booking stop gives the reason
  text_log_close(j, b.text, ignored);
  if (b.record.fd >= 0) journal_close(j, b.record.fd, ignored);
  b.record.fd = -1;
}
