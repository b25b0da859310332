/*
 * Feeds terminal input to scan_report_bytes in pieces and checks the cursor position it extracts
 * and the key bytes it leaves, with no terminal involved.
 */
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
  // Bytes still held in partial are not expected here: after x, Esc, [ and 9, only the x is a key.
  std::string keys;
};

// The seventh digit in a row rules an answer out, so of forty the first seven move to keys with
// their Esc and the rest follow directly.
const ScanCase scan_cases[] = {
    {"the answer alone", {"\x1b[12;40R"}, true, 12, 40, ""},
    {"the answer in pieces", {"\x1b", "[1", "2;", "4", "0R"}, true, 12, 40, ""},
    {"keys before and after, in order", {"ab\x1b[3;1R", "c"}, true, 3, 1, "abc"},
    {"a key sequence before the answer", {"\x1b[A\x1b[5;7R"}, true, 5, 7, "\x1b[A"},
    {"an Esc key right before the answer", {"\x1b\x1b[5;7R"}, true, 5, 7, "\x1b"},
    {"a later report is a key", {"\x1b[5;7R\x1b[6;8R"}, true, 5, 7, "\x1b[6;8R"},
    {"not yet come", {"x\x1b[9"}, false, 0, 0, "x"},
    {"endless digits are no answer", {"\x1b[" + std::string(40, '1') + ";1R"}, false, 0, 0,
     "\x1b[" + std::string(40, '1') + ";1R"},
    {"a mouse report is keys", {"\x1b[<0;3;4M"}, false, 0, 0, "\x1b[<0;3;4M"},
};

TEST(CursorReport, AnswerTakenFromAmongTheKeys) {
  for (const ScanCase &c : scan_cases) {
    ReportScan scan;
    // One scan takes every piece, because partial carries an unfinished answer between calls.
    for (const std::string &piece : c.pieces) scan_report_bytes(scan, piece.data(), piece.size());
    EXPECT_EQ(scan.found, c.found) << c.what;
    EXPECT_EQ(scan.keys, c.keys) << c.what;
    if (c.found) {
      EXPECT_EQ(scan.row, c.row) << c.what;
      EXPECT_EQ(scan.col, c.col) << c.what;
    }
  }
}

}  // namespace
