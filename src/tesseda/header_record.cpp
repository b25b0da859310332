// The header record on disk: its checksum, opening and locking it, reading it
// under the lock, rewriting it in place, writing a new one, and the date and
// time stamps of its fields.
#include "tesseda/header_record.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/clock.h"

namespace {

constexpr std::size_t sum_first = 5;
constexpr std::size_t sum_last = 390;

// Reads the whole image: ok, corrupt when the file holds fewer bytes, and
// cannot_open when the read itself failed.
RecordRead read_image(JournalFiles &j, int fd, RecordImage &image, Reason &why) {
  std::size_t done = 0;
  while (done < image.size()) {
    const long n = j.disk->read_at(fd, std::span(image).subspan(done), long(done), why);
    if (n < 0) return RecordRead::cannot_open;
    if (n == 0) return RecordRead::corrupt;
    done += std::size_t(n);
  }
  return RecordRead::ok;
}

// No journal this program writes is all zero; some file systems leave such a
// block after a crash.
bool all_zero(const RecordImage &image) {
  return std::all_of(image.begin(), image.end(), [](unsigned char b) { return b == 0; });
}

RecordRead read_verified(JournalFiles &j, int fd, RecordImage *seen, Reason &why) {
  RecordImage image{};
  const RecordRead got = read_image(j, fd, image, why);
  if (got != RecordRead::ok) return got;
  if (all_zero(image)) return RecordRead::corrupt;
  data_from_image(image, dat);
  if (get_cur_check_sum() != dat.check_sum) return RecordRead::corrupt;
  if (seen != nullptr) *seen = image;
  return RecordRead::ok;
}

RecordRead read_locked(JournalFiles &j, RecordFile &r, RecordImage *seen, Reason &why) {
  const RecordRead got = read_verified(j, r.fd, seen, why);
  if (got != RecordRead::ok) {
    Reason ignored;  // the read's failure is the reason
    journal_close(j, r.fd, ignored);
    r.fd = -1;
  }
  return got;
}

// Where a shared lock may not keep out a booking on another machine, a record
// that fails its check may be one half-written: it is read again, afresh (a
// cache would give the same bytes again), before it counts as corrupt.
constexpr int rereads_while_written = 10;

template <class Read>
RecordRead read_settled(JournalFiles &j, Read read) {
  RecordRead got = read();
  for (int attempt = 0; got == RecordRead::corrupt && attempt < rereads_while_written &&
                        shared_lock_may_miss_writers(j);
       ++attempt) {
    pause_before_reread(attempt);
    got = read();
  }
  return got;
}

}  // namespace

std::int32_t get_cur_check_sum() {
  RecordImage image{};
  data_to_image(dat, image);
  std::uint32_t sum = 0;
  for (std::size_t i = sum_first; i <= sum_last; ++i) sum += image[i];
  return static_cast<std::int32_t>(sum);
}

bool lock_record(JournalFiles &j, RecordFile &r, bool for_update, Lock how, Reason &why) {
  const int flags = for_update ? O_RDWR : O_RDONLY;
  if (r.fd < 0) r.fd = journal_open_at(j, file.log_name, flags, &r.path, why);
  return r.fd >= 0 && journal_lock_at(j, &r.fd, r.path, flags, how, why);
}

RecordRead read_record(JournalFiles &j, RecordFile &r, bool for_update, Lock how,
                       RecordImage *seen, Reason &why) {
  const auto read = [&] {
    if (!lock_record(j, r, for_update, how, why)) return RecordRead::cannot_open;
    return read_locked(j, r, seen, why);
  };
  return how == Lock::shared ? read_settled(j, read) : read();
}

RecordRead read_open_record(JournalFiles &j, int fd, Reason &why) {
  return read_verified(j, fd, nullptr, why);
}

RecordImage image_with_check_sum() {
  dat.check_sum = get_cur_check_sum();
  RecordImage image{};
  data_to_image(dat, image);
  return image;
}

bool rewrite_record(JournalFiles &j, const RecordFile &r, const RecordImage &image, Reason &why) {
  return j.disk->write_at(r.fd, image, 0, why) && j.disk->sync(r.fd, why);
}

bool write_new_record(JournalFiles &j, Replacement &r, Reason &why) {
  return replacement_write(j, r, image_with_check_sum(), why);
}

void stamp_fields(const ClockReading &now, char (&date)[12], char (&time)[12]) {
  std::memcpy(date, now.date, sizeof now.date);
  std::memcpy(time, now.time, sizeof now.time);
}
