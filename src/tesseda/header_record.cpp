// The header record on disk: its checksum, reading it under a lock, rewriting it
// in place, writing a new one, and the date and time stamps of its fields.
#include "tesseda/header_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/dos_file.h"

namespace {

using Image = std::array<unsigned char, data_image_size>;

constexpr std::size_t sum_first = 5;
constexpr std::size_t sum_last = 390;

// Reads the whole image; false when the file holds fewer bytes.
bool read_image(int fd, Image &image) {
  std::size_t done = 0;
  while (done < image.size()) {
    ssize_t n = pread(fd, image.data() + done, image.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

Image image_with_check_sum() {
  dat.check_sum = get_cur_check_sum();
  Image image{};
  data_to_image(dat, image);
  return image;
}

void stamp(char (&field)[12], void (*text)(char (&)[9])) {
  char t[9];
  text(t);
  std::memcpy(field, t, sizeof t);
}

}  // namespace

std::int32_t get_cur_check_sum() {
  Image image{};
  data_to_image(dat, image);
  std::uint32_t sum = 0;
  for (std::size_t i = sum_first; i <= sum_last; ++i) sum += image[i];
  return static_cast<std::int32_t>(sum);
}

RecordRead read_record(bool for_update, int *fd) {
  int f = dos_open(file.log_name, for_update ? O_RDWR : O_RDONLY);
  if (f < 0) return RecordRead::cannot_open;
  if (!(for_update ? lock_exclusive(f) : lock_shared(f))) {
    close(f);
    return RecordRead::cannot_open;
  }
  Image image{};
  if (!read_image(f, image)) {
    close(f);
    return RecordRead::corrupt;
  }
  data_from_image(image, dat);
  if (get_cur_check_sum() != dat.check_sum) {
    close(f);
    return RecordRead::corrupt;
  }
  *fd = f;
  return RecordRead::ok;
}

bool rewrite_record(int fd) {
  Image image = image_with_check_sum();
  return write_all_at(fd, image, 0) && flush_to_disk(fd);
}

bool close_record(int fd) { return close_file(fd); }

bool write_new_record() {
  Image image = image_with_check_sum();
  return replace_file(file.log_name, image);
}

void stamp_date(char (&field)[12]) { stamp(field, clock_date_text); }
void stamp_time(char (&field)[12]) { stamp(field, clock_time_text); }
