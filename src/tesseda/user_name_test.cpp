/*
 * Checks the user name in its two forms: the 28 bytes fit_user_name stores and the column
 * name_column makes of them. The helper fit builds a command line around the name words, and pad
 * gives the expected blank-filled result. Byte counts and cell counts are tested apart, since they
 * differ for wide, combining and invisible characters.
 */
#include "tesseda/user_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cell_text.h"

namespace {

// Takes the words by value because argv points into their writable storage, which must live until
// the call returns. The count passed leaves out the closing null, as main's argc does.
std::string fit(std::vector<std::string> words) {
  std::vector<char *> argv = {const_cast<char *>("tesseda"), const_cast<char *>("login"),
                              const_cast<char *>("proj")};
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return fit_user_name(int(argv.size()) - 1, argv.data());
}

// The name must not be longer than bytes: the subtraction is unsigned and would wrap to a huge
// length.
std::string pad(const std::string &name, std::size_t bytes = 28) {
  return name + std::string(bytes - name.size(), ' ');
}

// For 26 letters and 李 the 28-byte limit falls inside the three-byte character, so it goes whole
// and two blanks fill its place.
TEST(UserName, CutToTwentyEightBytesAtACharacterBoundaryThenPadded) {
  const std::string a25(25, 'a'), a26(26, 'a'), a27(27, 'a'), b28(28, 'b'), c30(30, 'c');
  const struct {
    std::vector<std::string> words;
    std::string name;
  } cases[] = {
      {{"john"}, pad("john")},
      {{"john", "smith", "jr"}, pad("john smith")},
      {{b28}, b28},
      {{c30, "smith"}, c30.substr(0, 28)},
      {{a27, "smith"}, a27 + " "},
      {{"Aaaaaaaaaaaaaaaaaaaaaaaaaaaé", "x"}, pad("Aaaaaaaaaaaaaaaaaaaaaaaaaaa")},  // é across the cut
      {{a26 + "é"}, a26 + "é"},                  // two bytes that just fit
      {{a26 + "李"}, pad(a26)},                  // three bytes across the cut
      {{a25 + "李"}, a25 + "李"},
      {{a25 + "😀"}, pad(a25)},                  // four bytes across the cut
      {{"Zoë", "Müller"}, pad("Zoë Müller")},
      {{a27 + "\xff\xfe"}, a27 + "\xff"},        // invalid bytes count one each
      {{a26 + "\xe6\x9d"}, a26 + "\xe6\x9d"},
  };
  for (const auto &c : cases) EXPECT_EQ(fit(c.words), c.name) << c.words[0];
}

// The replacement works on single bytes below 32 or equal to 127, so the two-byte control \xc2\x9b
// passes through into the stored name.
TEST(UserName, ControlCharactersBecomePlaceholders) {
  const struct {
    std::vector<std::string> words;
    std::string name;
  } cases[] = {
      {{"ann\n    2 logout  mallory"}, pad("ann?    2 logout  mallory")},
      {{"ann\r\n", "b\tc"}, pad("ann?? b?c")},
      {{"\x1b[31mred\x7f"}, pad("?[31mred?")},
      {{std::string("a\0b", 3)}, pad("a")},                // a word ends at its zero
      {{"\xc2\x9b" "x"}, pad("\xc2\x9b" "x")},             // kept whole; shown as "?"
  };
  for (const auto &c : cases) EXPECT_EQ(fit(c.words), c.name) << c.words[0];
}

TEST(UserName, NameColumnTakesAsManyCellsAsTheNameHasBytes) {
  const std::string names[] = {
      "Zoë Müller", "Zoe\u0308 Mu\u0308ller", "李雷", "😀 dev", "דוד לוי", "e\u0301\u0301\u0301\u0301\u0301\u0301",
      "\u200Fab\u200B", "\u0301x", "\xff\xfe", "李李李李李李李李李李", "    ** estimated time **    ",
  };
  for (const std::string &n : names) {
    const std::string fitted = fit({n});
    const std::string column = name_column(fitted);
    EXPECT_EQ(text_width(column), 28u) << n;
    EXPECT_EQ(shown_text(column), column) << "written as shown: " << n;
  }
  EXPECT_EQ(name_column(pad("李雷")), "李雷" + std::string(24, ' '));
  EXPECT_EQ(name_column("new log"), "new log");  // a name create writes, not padded
  // 3 + 2 + 25 bytes: the column follows the length of the name given, not a fixed 28.
  EXPECT_EQ(text_width(name_column("\u200F\xc2\x9b" + std::string(25, 'x'))), 30u);  // 30 bytes
}

}  // namespace
