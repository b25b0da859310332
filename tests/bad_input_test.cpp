// Hostile input: names and track lines far longer than any buffer, binary logs of
// random bytes with a valid checksum, and control characters and escape sequences
// in every text the program shows. Nothing crashes, nothing is cut where names
// are not to be cut, and nothing raw reaches the terminal or the transcript.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "support/journal_record.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tesseda/header_record.h"

namespace {

RunResult run_in(const TempDir &dir, const std::vector<std::string> &args) {
  RunOptions opt;
  opt.dir = dir.path;
  return run_tesseda(args, opt);
}

Data record_in(const std::string &path) {
  std::array<unsigned char, data_image_size> image{};
  const std::string bytes = read_file(path);
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  Data d;
  data_from_image(image, d);
  return d;
}

// The first byte that must never reach a transcript: a control byte other than
// the line feed, or a byte that is not part of valid UTF-8. npos when there is none.
size_t first_raw_byte(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : b >= 0xf0 && b < 0xf5 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (len == 0 || i + len > s.size() || (len == 1 && ((b < 32 && b != '\n') || b == 127)))
      return i;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return i;
    i += len;
  }
  return std::string::npos;
}

// Runs the program with a terminal of its own (a pseudo-terminal, 80 by 25),
// answers its cursor position question, and gives back every byte it wrote there.
std::string run_on_terminal(const TempDir &dir, const std::vector<std::string> &args) {
  winsize size{};
  size.ws_row = 25, size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return "<forkpty failed>";
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");
    std::vector<char *> argv;
    std::string prog = TESSEDA_BIN;
    argv.push_back(prog.data());
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program has ended and closed the terminal
    out.append(buf, size_t(n));
    if (!answered && out.find("\x1b[6n") != std::string::npos) {
      answered = write(master, "\x1b[1;1R", 6) == 6;
    }
  }
  close(master);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return out;
}

// Sequences a program of ours never writes and a terminal obeys: a title change,
// a full reset, a device control string, the bell, the shift to another set, the
// one-character control sequence introducer.
const char *const never_on_terminal[] = {"\x1b]", "\033c", "\x1bP", "\x07", "\x0e", "\x7f",
                                         "\xc2\x9b"};

// A text from outside with control characters and escape sequences in it, and
// what the screen shows for it: each control character and the stray byte as "?".
const std::string hostile = "\x1b]0;OWNED\x07\x1b[31;5m\x1b" "c\x1bP\x0e\r\n\t\x7f\x9b\xc2\x9bX";
const std::string hostile_shown = "?]0;OWNED??[31;5m?c?P???????X";

TEST(BadInput, LongNamesAndLinesAreHandledWhole) {
  TempDir dir;
  const std::string huge(100 * 1024, 'a');
  // A name the file system refuses is reported, never cut to one it takes.
  RunResult r = run_in(dir, {"create", huge});
  EXPECT_EQ(r.status, 9);
  EXPECT_NE(r.out.find("Unable to create the file aaaa"), std::string::npos);
  EXPECT_EQ(run_in(dir, {"info", huge}).status, 10);
  EXPECT_EQ(run_in(dir, {"login", huge, "ada"}).status, 3);

  // The longest name the file system takes, with every extension: used whole.
  const std::string base(251, 'n');
  r = run_in(dir, {"create", base});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir / (base + ".td")).size(), data_image_size);
  EXPECT_NE(r.out.find(base.substr(0, 60)), std::string::npos);

  // Name words of 100 KB: the user name is their first 28 characters.
  write_file(dir / "main.c", std::string(123, 'm'));
  write_file(dir / (base + ".trk"), std::string(100 * 1024, 'x') + "\n" +
                                        "main.c;" + std::string(100 * 1024, 'r') + "\n" +
                                        std::string(100 * 1024, '/') + "\nmain.c;\n");
  r = run_in(dir, {"login", base, std::string(100 * 1024, 'w'), huge});
  ASSERT_EQ(r.status, 0) << r.out;
  const Data d = record_in(dir / (base + ".td"));
  EXPECT_EQ(field_text(d.last_name), std::string(28, 'w'));
  // Lines of 100 KB are scanned in pieces: both entries are found, once each.
  EXPECT_EQ(d.total_size, 2 * 123);
  EXPECT_NE(read_file(dir / (base + ".log")).find(std::string(28, 'w')), std::string::npos);
}

TEST(BadInput, RandomRecordsWithAValidChecksumAreReadWithinTheirFields) {
  for (unsigned seed = 0; seed < 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::array<unsigned char, data_image_size> image{};
    for (unsigned char &b : image) b = static_cast<unsigned char>(random());
    // Every other record has its text fields full to their width, without a zero.
    const bool full_fields = seed % 2 == 0;
    if (full_fields)
      for (size_t i = 28; i < 82; ++i) image[i] = static_cast<unsigned char>('!' + random() % 94);
    Data d;
    data_from_image(image, d);
    TempDir dir;
    write_file(dir / "j.td", record_image(d));

    const RunResult r = run_in(dir, {"info", "j"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(first_raw_byte(r.out), std::string::npos) << r.out;
    if (full_fields) {
      const std::string line = "Last entry by -> " + std::string(d.last_name, 30) + " at " +
                               std::string(d.last_time, 12) + " " + std::string(d.last_date, 12);
      EXPECT_NE(r.out.find("  │ " + line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
  }
}

TEST(BadInput, ControlCharactersNeverReachTheTerminal) {
  TempDir dir;
  const std::string log_name = "j" + hostile;
  Data named = record_in("/dev/null");
  std::copy(hostile.begin(), hostile.end(), named.last_name);
  write_file(dir / "k.td", record_image(named));
  // Each text headless, then on a terminal by a command that does not stop to ask.
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> terminal_args;
    std::string shown;
  };
  const Case cases[] = {
      {"a log name", {"create", log_name}, {"create", "m" + hostile},
       "j" + hostile_shown + ".td created at"},
      {"a log name read back", {"info", log_name}, {"info", log_name},
       "Info on j" + hostile_shown + ".td"},
      {"a user name", {"login", log_name, hostile, "b"}, {"logout", log_name, hostile, "b"},
       // cut to 28 bytes at a character boundary: the two-byte character at the cut
       // goes whole, and a blank takes its place
       "By -> " + hostile_shown.substr(0, hostile_shown.size() - 2) + " "},
      {"a name read from a binary log", {"info", "k"}, {"info", "k"},
       // as wide as its 30 bytes: one blank for the two-byte control shown as "?"
       "Last entry by -> " + hostile_shown + "  at"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_in(dir, c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(first_raw_byte(r.out), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.shown << "\n" << r.out;

    const std::string terminal = run_on_terminal(dir, c.terminal_args);
    EXPECT_NE(terminal.find("OWNED"), std::string::npos) << terminal;
    for (const char *raw : never_on_terminal)
      EXPECT_EQ(terminal.find(raw), std::string::npos)
          << "raw bytes reached the terminal: " << testing::PrintToString(std::string(raw));
  }
  // The file of a name with control characters is created under that whole name.
  EXPECT_EQ(read_file(dir / (log_name + ".td")).size(), data_image_size);
}

}  // namespace
