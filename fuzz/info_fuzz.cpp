// The binary log reader, then info and its panel, over any file of up to 800
// bytes: a short, corrupt or hostile journal is reported, never trusted. A record
// that passes is then booked (a login, an estimate when a period is open, a
// logout): the rewrite keeps the file's length and every byte behind the record,
// and leaves a record whose checksum holds.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "support/journal_record.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/header_record.h"

namespace {

const char user_name[] = "fuzz user                   ";  // 28 characters, as fitted

void start_run(const std::string &keys) {
  begin_run(keys);
  load_file_struct("journal");
  test_exist(journal_files());
}

// The stored checksum of an image against the sum over its range.
bool checksum_holds(const std::string &image) {
  std::array<unsigned char, data_image_size> bytes{};
  std::copy_n(image.begin(), bytes.size(), bytes.begin());
  Data d;
  data_from_image(bytes, d);
  return std::uint32_t(d.check_sum) == image_sum(image);
}

void book(BookingKind kind, const std::string &before) {
  start_run("1\r30\r");  // the estimate, should a period be open
  Reason why;
  const std::int16_t result = log_in_out(journal_files(), kind, user_name, why);
  const std::string after = read_file("journal.td");
  if (result != 0 && result != 4) __builtin_trap();
  if (after.size() != before.size() || after.compare(400, std::string::npos, before, 400) != 0)
    __builtin_trap();
  if (result == 4 && after != before) __builtin_trap();
  if (!checksum_holds(after)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_test_context();
  enter_fuzz_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 800) return -1;
  put_file("journal.td", data, size);
  unlink("journal.log");
  start_run("");  // "Press any key" meets the end of input
  const int status = dump_info(journal_files()).status();
  if (status != 0 && status != 11 && status != 12) __builtin_trap();
  check_screen();
  if (status != 0) return 0;

  book(BookingKind::login, read_file("journal.td"));
  book(BookingKind::logout, read_file("journal.td"));
  check_screen();
  return 0;
}
