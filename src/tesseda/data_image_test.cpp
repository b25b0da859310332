/*
 * Checks the 400-byte image of a record in both directions. One record with telling values in its
 * fields is turned into bytes and compared with literals, then read back and written again. Both
 * directions walk the same list of offsets, so a wrong offset would survive the round trip; the
 * literal bytes are what catches it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tesseda/header_record.h"

namespace {

using Image = std::array<unsigned char, data_image_size>;

// Negative numbers and values with the top bit set show up sign errors, and the letters after the
// terminator in last_date and last_time show that text fields are copied whole, not as strings.
Data distinct_record() {
  Data d;
  d.check_sum = -2;
  d.description = 0x2B69B422;
  d.total_time = 0x01020304;
  d.total_size = -1000;
  d.total_entrys = 0xBEEF;
  d.last_entry = 1;
  d.l_in_time = 0xF0E0D0C0;
  d.l_out_time = 7;
  std::memset(d.last_name, 'N', sizeof d.last_name);
  std::memcpy(d.last_date, "03/01/96\0xyz", 12);
  std::memcpy(d.last_time, "10:20:30\0abc", 12);
  d.last_size = 0x7FFFFFFF;
  // Copies the text and its terminator, 9 of 12 bytes. The test expects zeros in the other three,
  // so they rest on Data's own initial values.
  std::memcpy(d.create_date, "12/31/99", 9);
  std::memcpy(d.create_time, "23:59:59", 9);
  d.id_word = 0x16F19C0A;
  for (std::size_t i = 0; i < sizeof d.reserved; ++i) d.reserved[i] = static_cast<unsigned char>(i);
  return d;
}

// Takes the length explicitly, so zero bytes stay in the result.
std::string bytes_at(const Image &image, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char *>(image.data()) + at, n);
}

}  // namespace

TEST(DataImage, FieldsSitAtTheirOffsetsLittleEndian) {
  Image image{};
  data_to_image(distinct_record(), image);
  EXPECT_EQ(bytes_at(image, 0, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(bytes_at(image, 4, 4), "\x22\xB4\x69\x2B");
  EXPECT_EQ(bytes_at(image, 8, 4), "\x04\x03\x02\x01");
  // -1000 is 0xFFFFFC18, stored lowest byte first.
  EXPECT_EQ(bytes_at(image, 12, 4), std::string("\x18\xFC\xFF\xFF", 4));
  // Two 16-bit fields side by side: 0xBEEF, then 1.
  EXPECT_EQ(bytes_at(image, 16, 4), std::string("\xEF\xBE\x01\x00", 4));
  EXPECT_EQ(bytes_at(image, 20, 4), "\xC0\xD0\xE0\xF0");
  EXPECT_EQ(bytes_at(image, 24, 4), std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(bytes_at(image, 28, 30), std::string(30, 'N'));
  EXPECT_EQ(bytes_at(image, 58, 12), std::string("03/01/96\0xyz", 12));
  EXPECT_EQ(bytes_at(image, 70, 12), std::string("10:20:30\0abc", 12));
  EXPECT_EQ(bytes_at(image, 82, 4), "\xFF\xFF\xFF\x7F");
  EXPECT_EQ(bytes_at(image, 86, 12), std::string("12/31/99\0\0\0\0", 12));
  EXPECT_EQ(bytes_at(image, 98, 12), std::string("23:59:59\0\0\0\0", 12));
  EXPECT_EQ(bytes_at(image, 110, 4), "\x0A\x9C\xF1\x16");
  // The fill counts up and wraps after 255, so offset 370 holds 0 again.
  for (std::size_t i = 0; i < 286; ++i) ASSERT_EQ(image[114 + i], i & 0xFF) << "reserved " << i;
}

// Comparing the images also covers the fields that are not checked one by one.
TEST(DataImage, ReadingBackGivesTheSameRecordAndImage) {
  Image image{};
  data_to_image(distinct_record(), image);
  Data back;
  data_from_image(image, back);
  EXPECT_EQ(back.check_sum, -2);
  EXPECT_EQ(back.total_size, -1000);
  EXPECT_EQ(back.total_entrys, 0xBEEF);
  EXPECT_EQ(back.l_in_time, 0xF0E0D0C0u);
  EXPECT_EQ(back.last_size, 0x7FFFFFFF);
  EXPECT_EQ(std::memcmp(back.last_time, "10:20:30\0abc", 12), 0);
  Image again{};
  data_to_image(back, again);
  EXPECT_EQ(again, image);
}
