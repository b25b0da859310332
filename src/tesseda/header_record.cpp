// The header record on disk: its checksum, reading it under a lock, rewriting it
// in place, writing a new one, and the date and time stamps of its fields.
#include "tesseda/header_record.h"

#include <fcntl.h>
#include <unistd.h>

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
    const long n = read_at(j, fd, std::span(image).subspan(done), long(done), why);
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

RecordRead read_locked(JournalFiles &j, int *fd, RecordImage *seen, Reason &why) {
  const RecordRead got = read_verified(j, *fd, seen, why);
  if (got != RecordRead::ok) {
    Reason ignored;  // the read's failure is the reason
    journal_close(j, *fd, ignored);
    *fd = -1;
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

void stamp(char (&field)[12], void (*text)(char (&)[9])) {
  char t[9];
  text(t);
  std::memcpy(field, t, sizeof t);
}

}  // namespace

std::int32_t get_cur_check_sum() {
  RecordImage image{};
  data_to_image(dat, image);
  std::uint32_t sum = 0;
  for (std::size_t i = sum_first; i <= sum_last; ++i) sum += image[i];
  return static_cast<std::int32_t>(sum);
}

RecordRead read_record(JournalFiles &j, bool for_update, int *fd, Reason &why) {
  const int flags = for_update ? O_RDWR : O_RDONLY;
  const Lock how = for_update ? Lock::exclusive : Lock::shared;
  const auto read = [&] {
    std::string host_path;
    *fd = journal_open_at(j, file.log_name, flags, &host_path, why);
    if (*fd < 0) return RecordRead::cannot_open;
    if (!journal_lock_at(j, fd, host_path, flags, how, why)) return RecordRead::cannot_open;
    return read_locked(j, fd, nullptr, why);
  };
  return for_update ? read() : read_settled(j, read);
}

RecordRead read_record_locked(JournalFiles &j, Lock how, int *fd, RecordImage *seen, Reason &why) {
  const auto read = [&] {
    if (*fd < 0) *fd = journal_open(j, file.log_name, O_RDWR, why);
    if (*fd < 0) return RecordRead::cannot_open;
    if (!journal_lock(j, fd, file.log_name, O_RDWR, how, why)) return RecordRead::cannot_open;
    return read_locked(j, fd, seen, why);
  };
  return how == Lock::shared ? read_settled(j, read) : read();
}

RecordRead read_open_record(JournalFiles &j, int fd, Reason &why) { return read_verified(j, fd, nullptr, why); }

RecordImage image_with_check_sum() {
  dat.check_sum = get_cur_check_sum();
  RecordImage image{};
  data_to_image(dat, image);
  return image;
}

bool rewrite_record(JournalFiles &j, int fd, const RecordImage &image, Reason &why) {
  return write_all_at(j, fd, image, 0, why) && flush_to_disk(j, fd, why);
}

bool close_record(JournalFiles &j, int fd, Reason &why) { return journal_close(j, fd, why); }

bool write_new_record(JournalFiles &j, Replacement &r, Reason &why) {
  return replacement_write(j, r, image_with_check_sum(), why);
}

void stamp_date(char (&field)[12]) { stamp(field, clock_date_text); }
void stamp_time(char (&field)[12]) { stamp(field, clock_time_text); }
