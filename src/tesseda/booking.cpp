// The write set of one booking and its undo.
#include "tesseda/booking.h"

#include <fcntl.h>

#include "platform/dos_file.h"

namespace {

// The previous record written back. When the descriptor was lost to a close
// that failed, the file is opened and locked again, and taken back only while it
// still holds this booking's image: once another run booked on top of it,
// undoing would lose that run's entry.
void undo_record(Booking &b, const RecordImage &written) {
  if (b.log_fd < 0) {
    b.log_fd = journal_open(file.log_name, O_RDWR);
    if (b.log_fd < 0 || !journal_lock(&b.log_fd, file.log_name, O_RDWR, Lock::exclusive)) return;
    RecordImage now{};
    if (read_at(b.log_fd, now, 0) != long(now.size()) || now != written) return;
  }
  rewrite_record(b.log_fd, b.before);
}

Commit fail_and_undo(Booking &b, const RecordImage &written, Commit failed) {
  undo_record(b, written);
  text_log_undo(b.text);
  abandon_booking(b);
  return failed;
}

}  // namespace

Commit commit_booking(Booking &b, const std::string &lines) {
  const RecordImage written = image_with_check_sum();
  if (!rewrite_record(b.log_fd, written)) return fail_and_undo(b, written, Commit::record_failed);
  if (!text_log_append(b.text, lines) || !text_log_close(b.text))
    return fail_and_undo(b, written, Commit::text_log_failed);
  const bool closed = close_record(b.log_fd);
  b.log_fd = -1;
  if (!closed) return fail_and_undo(b, written, Commit::record_failed);
  return Commit::whole;
}

void abandon_booking(Booking &b) {
  text_log_close(b.text);
  if (b.log_fd >= 0) close_record(b.log_fd);
  b.log_fd = -1;
}
