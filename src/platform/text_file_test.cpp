/*
 * Checks the text reader against real files: a helper writes the bytes to a temporary file and
 * collects lines until text_gets gives false, and the tests compare the list. The last test calls
 * the reader directly, since there the open must fail.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Every line text_gets gives for the bytes, with the given buffer size.
std::vector<std::string> lines_of(const std::string &bytes, int size) {
  TempDir tmp;
  write_file(tmp / "t.txt", bytes);
  TextFile f;
  std::vector<std::string> lines;
  // A failed open gives a marker line, so it can't pass for an empty file.
  if (!text_open(f, real_scan_disk(), tmp / "t.txt")) return {"<not opened>"};
  std::vector<char> line(size + 8, 'X');
  while (text_gets(f, line.data(), size)) lines.emplace_back(line.data());
  text_close(f);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextFile, ReadsAsDosTextMode) {
  EXPECT_EQ(lines_of("", 255), Lines{});
  EXPECT_EQ(lines_of("a\r\nb\r\n", 255), (Lines{"a\n", "b\n"}));
  EXPECT_EQ(lines_of("a\rb\r\r\nc", 255), (Lines{"ab\n", "c"}));  // every CR dropped
  // The literal is split because c is a hex digit and would join the \x1a escape.
  EXPECT_EQ(lines_of("a\nb\x1a" "c\nd\n", 255), (Lines{"a\n", "b"}));  // Ctrl-Z ends the file
  EXPECT_EQ(lines_of("\x1a" "a\n", 255), Lines{});
  EXPECT_EQ(lines_of("a\nb", 255), (Lines{"a\n", "b"}));
}

TEST(TextFile, LongLinesComeInPiecesOfSizeLessOne) {
  const std::string line(300, 'x');
  EXPECT_EQ(lines_of(line + "\n", 255), (Lines{line.substr(0, 254), line.substr(254) + "\n"}));
  // A CR does not take a place in the piece.
  EXPECT_EQ(lines_of("ab\r\r\rcd\n", 4), (Lines{"abc", "d\n"}));
  // Three characters fill the room of size 4, so the line feed comes alone.
  EXPECT_EQ(lines_of("abc\n", 4), (Lines{"abc", "\n"}));
}

TEST(TextFile, ReadsBeyondOneBufferFull) {
  std::string bytes, want;
  // 16890 bytes in all, so the 4096-byte buffer is refilled several times.
  for (int i = 0; i < 3000; ++i) bytes += std::to_string(i) + "\r\n";
  const Lines lines = lines_of(bytes, 255);
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines[2999], "2999\n");
}

TEST(TextFile, MissingFileAndDirectoryGiveNoLine) {
  TempDir tmp;
  TextFile f;
  EXPECT_FALSE(text_open(f, real_scan_disk(), tmp / "none.trk"));
  EXPECT_FALSE(text_open(f, real_scan_disk(), tmp.path)) << "a directory is no track file";
  char line[16];
  // The failed open left fd negative, which text_gets refuses and text_close skips.
  EXPECT_FALSE(text_gets(f, line, sizeof line));
  text_close(f);
}

}  // namespace
