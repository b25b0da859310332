/*
 * Runs the built program with whole command lines and checks its exit status and everything it
 * prints. Each run works in a temporary folder, and the small builders below put together the
 * expected panels, which two tests compare byte for byte with the output. The other tests look for
 * single lines or check that no raw control byte gets through. Runs within a test share a folder,
 * so a create changes what later runs find there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tesseda/outcome.h"

namespace {

// Pads to 70 columns by counting bytes, so the row must be plain ASCII and no longer than 70:
// beyond that the unsigned subtraction wraps to a huge count. The 29 characters of the usage
// heading get 41 blanks.
std::string framed(const std::string &inside) {
  return "  │" + inside + std::string(70 - inside.size(), ' ') + "│\n";
}

// Both borders must span the same 70 columns as the rows: 10 for the title part plus 60 dashes
// above, 39 dashes plus 31 for the closing text below. The dash takes several bytes in UTF-8,
// hence the loops.
std::string panel(const std::vector<std::string> &inside) {
  std::string out = "  ┌─ Tesseda ";
  for (int i = 0; i < 60; ++i) out += "─";
  out += "┐\n";
  for (const std::string &row : inside) out += framed(row);
  out += "  └";
  for (int i = 0; i < 39; ++i) out += "─";
  return out + " Software time & size journal ─┘\n";
}

const std::vector<std::string> usage_rows = {
    "   *** Command Line Usage ***",
    "   Tesseda [ create ] [ logname ]",
    "   Tesseda [ login  ] [ logname ] [ your ] [ name * ]",
    "   Tesseda [ logout ] [ logname ] [ your ] [ name * ]",
    "   Tesseda [ info   ] [ logname ]",
    "   * last name on login/out is optional"};

// Whether the text is valid UTF-8 holding no control byte but the line feed.
bool is_clean_text(const std::string &s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if ((b < 0x20 && b != '\n') || b == 0x7f) return false;
      ++i;
      continue;
    }
    // The lead byte gives the length; 0x80 to 0xc1 can start no character and gives 0. A lone 0xc3
    // at the end asks for two bytes, runs past the text and fails.
    const std::size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    i += len;
  }
  return true;
}

RunOptions in(const TempDir &dir) {
  RunOptions opt;
  opt.dir = dir.path;
  return opt;
}

}  // namespace

TEST(Dispatch, NoArgumentShowsTheUsagePanelAlone) {
  TempDir dir;
  RunResult r = run_tesseda({}, in(dir));
  EXPECT_EQ(r.status, 0);
  const std::string usage = panel(usage_rows);
  EXPECT_EQ(r.out, "\n" + usage);
}

TEST(Dispatch, UnknownWordShowsMessageOneThenUsage) {
  TempDir dir;
  RunResult r = run_tesseda({"logins", "proj", "Ann"}, in(dir));
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> error(6);
  // Six rows with the message on the second; the blank ones are part of the panel and are compared
  // too.
  error[1] = " Error 2 -> Unknown command logins";
  const std::string error_panel = panel(error), usage = panel(usage_rows);
  EXPECT_EQ(r.out, "\n" + error_panel + "\n\n" + usage);
}

TEST(Dispatch, StatusOfEachCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;  // the error line, empty when none
  } cases[] = {
      {{"log"}, 1, "Error 2 -> Unknown command log"},
      {{"log", "proj", "Ann"}, 1, "Error 2 -> Unknown command log"},
      {{"logins"}, 1, "Error 2 -> Unknown command logins"},
      {{""}, 1, "Error 2 -> Unknown command "},
      {{"CREATE"}, 2, "Error 1 -> Not enough arguments for command CREATE"},
      {{"info"}, 2, "Error 1 -> Not enough arguments for command info"},
      {{"login", "proj"}, 2, "Error 1 -> Not enough arguments for command login"},
      {{"LOGOUT", "proj"}, 2, "Error 1 -> Not enough arguments for command LOGOUT"},
      {{"Info", "proj"}, 10, "Error 3:10 -> Can't find log file proj.td"},
      {{"LOGOUT", "proj", "Ann"}, 3, "Error 3:10 -> Can't find log file proj.td"},
      {{"create", "proj", "extra", "words"}, 0, "proj.td created at"},
  };
  // One folder serves all cases, so their order counts: info and logout must find no proj.td, and
  // the create that makes it comes last.
  TempDir dir;
  for (const Case &c : cases) {
    RunResult r = run_tesseda(c.args, in(dir));
    EXPECT_EQ(r.status, c.status) << c.args[0];
    if (c.shown.empty()) continue;
    // The border in front and the blank behind pin the text down: "Unknown command log" cannot
    // match a line that says "logins".
    EXPECT_NE(r.out.find("│ " + c.shown + " "), std::string::npos) << r.out;
    // Only a command line that was itself wrong, status 1 or 2, brings up the usage panel; a
    // missing journal does not.
    const bool usage = c.status == 1 || c.status == 2;
    EXPECT_EQ(r.out.find("*** Command Line Usage ***") != std::string::npos, usage) << r.out;
  }
}

TEST(Dispatch, HostileWordsAndNamesNeverReachTheOutputRaw) {
  const std::string long_word(5000, 'w');
  const std::vector<std::string> hostile = {
      "\x1b[2J\x1b[31mred",  "\x1b]0;title\x07", "tab\there\r\n",  "\xff\xfe\xc3",
      "\xc2\x9b" "31m",      "\x7f\x01\x02",      long_word,        "caf\xc3\xa9",
      std::string(300, '\x1b'),
  };
  TempDir dir;
  for (const std::string &h : hostile) {
    // Each ends as its command line makes it, never by a signal: an unknown
    // command, a journal not there, and a create that makes the journal where
    // its name fits the folder (the name and ".td").
    const int create_status = h.size() + 3 <= 255 ? exit_success : exit_cannot_create;
    // create stays last for each name: before it, info and login must find no journal.
    const struct {
      std::vector<std::string> args;
      int status;
    } runs[] = {{{h}, exit_unknown_command},
                {{h, "proj"}, exit_unknown_command},
                {{"info", h}, exit_info_log_not_found},
                {{"login", h, h, h}, exit_log_not_found},
                {{"create", h}, create_status}};
    for (const auto &run : runs) {
      RunResult r = run_tesseda(run.args, in(dir));
      EXPECT_EQ(r.status, run.status) << run.args[0].substr(0, 20);
      EXPECT_TRUE(is_clean_text(r.out)) << r.out;
    }
  }
  RunResult r = run_tesseda({"\x1b[2Jx"}, in(dir));
  // The escape byte is shown as a question mark and the printable rest stays, so the terminal gets
  // no sequence. The valid two-byte é passes unchanged.
  EXPECT_NE(r.out.find("Unknown command ?[2Jx"), std::string::npos);
  r = run_tesseda({"caf\xc3\xa9"}, in(dir));
  EXPECT_NE(r.out.find("Unknown command café "), std::string::npos);
}
