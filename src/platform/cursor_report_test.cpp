#include "platform/cursor_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScanCase {
  const char *what;
  std::vector<std::string> pieces;  // as the reads brought them
  bool found;
  int row, col;
  std::string keys;
  int due = 1;                    // position answers awaited
  int shape = shape_not_reported;  // what a shape reply among them said
};

const std::string seven_digits = "\x1b[1234567;1R";

const ScanCase scan_cases[] = {
    {"the answer alone", {"\x1b[12;40R"}, true, 12, 40, ""},
    {"the answer in pieces", {"\x1b", "[1", "2;", "4", "0R"}, true, 12, 40, ""},
    {"keys before and after, in order", {"ab\x1b[3;1R", "c"}, true, 3, 1, "abc"},
    {"a key sequence before the answer", {"\x1b[A\x1b[5;7R"}, true, 5, 7, "\x1b[A"},
    {"an Esc key right before the answer", {"\x1b\x1b[5;7R"}, true, 5, 7, "\x1b"},
    {"a later report is a key", {"\x1b[5;7R\x1b[6;8R"}, true, 5, 7, "\x1b[6;8R"},
    {"two due: both are answers, the last one counts", {"\x1b[5;7R\x1b[6;8R"}, true, 6, 8, "", 2},
    {"two due, one come", {"\x1b[5;7Rx"}, false, 5, 7, "x", 2},
    {"not yet come", {"x\x1b[9"}, false, 0, 0, "x"},
    {"nothing due: all is keys", {"\x1b[5;7R"}, false, 0, 0, "\x1b[5;7R", 0},
    // The longest numbers an answer has, and one digit more.
    {"six digits are an answer", {"\x1b[999999;999999R"}, true, 999999, 999999, ""},
    {"seven digits are no answer", {seven_digits}, false, 0, 0, seven_digits},
    {"seven column digits are no answer", {"\x1b[1;1234567R"}, false, 0, 0, "\x1b[1;1234567R"},
    {"zeros are an answer", {"\x1b[0;0R"}, true, 0, 0, ""},
    {"endless digits are no answer", {"\x1b[" + std::string(3000, '1') + ";1R"}, false, 0, 0,
     "\x1b[" + std::string(3000, '1') + ";1R"},
    {"a mouse report is keys", {"\x1b[<0;3;4M"}, false, 0, 0, "\x1b[<0;3;4M"},
    // The shape's reply comes ahead of the position's, and is no key.
    {"a shape reply", {"\x1bP1$r4 q\x1b\\", "\x1b[2;3R"}, true, 2, 3, "", 1, 4},
    {"a reply of no shape", {"\x1bP0$r\x1b\\\x1b[2;3R"}, true, 2, 3, ""},
    {"a reply cut short is keys", {"\x1bP1$r\x07\x1b[2;3R"}, true, 2, 3, "\x1bP1$r\x07"},
    {"an endless reply is keys", {"\x1bP" + std::string(65, 'x') + "\x1b\\\x1b[2;3R"}, true, 2,
     3, "\x1bP" + std::string(65, 'x') + "\x1b\\"},
};

TEST(CursorReport, AnswerTakenFromAmongTheKeys) {
  for (const ScanCase &c : scan_cases) {
    ReportScan scan;
    scan.due = c.due;
    for (const std::string &piece : c.pieces) scan_report_bytes(scan, piece.data(), piece.size());
    EXPECT_EQ(scan.due == 0 && c.due > 0, c.found) << c.what;
    EXPECT_EQ(scan.keys, c.keys) << c.what;
    EXPECT_EQ(scan.row, c.row) << c.what;
    EXPECT_EQ(scan.col, c.col) << c.what;
    EXPECT_EQ(scan.shape, c.shape) << c.what;
  }
}

// What DECRQSS's reply says of the cursor shape: only a shape that can be set
// back again counts.
TEST(CursorReport, ShapeOfAReply) {
  const struct {
    const char *body;
    int shape;
  } cases[] = {
      {"1$r2 q", 2},  {"1$r0 q", 0}, {"1$r6 q", 6},
      {"0$r4 q", 4},  // older terminals swapped the reply's first digit
      {"1$r7 q", shape_not_reported}, {"1$r99 q", shape_not_reported},
      {"1$r123 q", shape_not_reported}, {"0$r", shape_not_reported},
      {"1$r q", shape_not_reported}, {"1$r2q", shape_not_reported},
      {"1$r0 m", shape_not_reported},  // the reply to another question
      {"2$r2 q", shape_not_reported}, {"", shape_not_reported},
  };
  for (const auto &c : cases) EXPECT_EQ(shape_of_reply(c.body), c.shape) << c.body;
}

}  // namespace
