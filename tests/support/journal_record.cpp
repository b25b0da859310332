/*
 * Builds and reads the binary image of a journal's record, and takes text logs apart line by line
 * to find the entry numbers they name. The new image is put together from fixed offsets without
 * the program's own conversion, while record_image and record_of_file go through that conversion.
 */
#include "support/journal_record.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "support/temp_dir.h"
#include "tesseda/header_record.h"

namespace {

// Lowest byte first, whatever the host's order: 0x2B69B422 at 4 puts 22 B4 69 2B into bytes 4 to
// 7.
void put_le32(std::string &image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

// The image must hold at least 391 bytes. The cast keeps bytes from 0x80 up, such as A8, from
// counting as negative where char is signed.
std::uint32_t image_sum(const std::string &image) {
  std::uint32_t sum = 0;
  for (std::size_t i = 5; i <= 390; ++i) sum += static_cast<unsigned char>(image[i]);
  return sum;
}

std::string new_journal_image(const std::string &date, const std::string &time) {
  std::string image(400, '\0');
  put_le32(image, 4, 0x2B69B422);
  image.replace(28, 7, "new log");
  image.replace(58, 8, date);
  image.replace(70, 8, time);
  image.replace(86, 8, date);
  image.replace(98, 8, time);
  put_le32(image, 110, 0x16F19C0A);
  image.replace(114, 286, std::string(286, '\xA8'));
  // This comes last because the sum covers bytes filled above; its own place, bytes 0 to 3, lies
  // outside the range.
  put_le32(image, 0, image_sum(image));
  return image;
}

std::string record_image(Data d) {
  // The checksum is taken while d stands in the global dat; the test's own record is put back
  // before returning.
  Data saved = std::exchange(dat, d);
  dat.check_sum = get_cur_check_sum();
  std::array<unsigned char, data_image_size> image{};
  data_to_image(dat, image);
  dat = saved;
  return std::string(image.begin(), image.end());
}

Data record_of_file(const std::string &path) {
  const std::string bytes = read_file(path);
  std::array<unsigned char, data_image_size> image{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), data_image_size), image.begin());
  Data d;
  data_from_image(image, d);
  return d;
}

std::vector<std::string> log_lines(const std::string &log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(log.substr(at, end - at));
  return lines;
}

bool is_entry_line(const std::string &line) {
  // The length test comes first, since substr throws when it starts past the end of a short line.
  return line.size() > 14 && (line.substr(6, 6) == "login " || line.substr(6, 6) == "logout");
}

bool is_title_line(const std::string &line) { return line.rfind(" Text log for ", 0) == 0; }

int title_blocks(const std::string &log) {
  const std::vector<std::string> lines = log_lines(log);
  return int(std::count_if(lines.begin(), lines.end(), is_title_line));
}

std::vector<long> entry_numbers_of_line(const std::string &line) {
  if (is_entry_line(line)) return {std::stol(line.substr(0, 5))};
  long from = 0, to = 0;
  std::vector<long> numbers;
  // The plural form is tried first; the singular one sets to = from, so one loop serves both.
  // "Entries 3 to 5:" gives 3, 4, 5, and a line matching neither gives nothing.
  if (std::sscanf(line.c_str(), "      Entries %ld to %ld:", &from, &to) == 2 ||
      (std::sscanf(line.c_str(), "      Entry %ld:", &from) == 1 && (to = from)))
    for (long n = from; n <= to; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<long> entry_numbers(const std::string &log) {
  std::vector<long> numbers;
  for (const std::string &line : log_lines(log))
    for (long n : entry_numbers_of_line(line)) numbers.push_back(n);
  return numbers;
}

std::vector<long> numbers_up_to(long n) {
  std::vector<long> numbers;
  for (long i = 1; i <= n; ++i) numbers.push_back(i);
  return numbers;
}
