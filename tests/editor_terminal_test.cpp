// The field editor on a real terminal: tmux runs the editor driver, gets real
// key presses and shows what the terminal displays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

// A tmux server of its own for one test, torn down with the test.
struct Tmux {
  std::string socket = "tesseda-keys-" + std::to_string(getpid());
  ~Tmux() { run("kill-server"); }

  std::string run(const std::string &args) const {
    std::string out;
    std::string cmd = "tmux -L " + socket + " -f /dev/null " + args + " 2>/dev/null";
    if (FILE *p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  std::string screen() const { return run("capture-pane -p -t t"); }
  std::string cursor() const { return run("display -p -t t '#{cursor_x},#{cursor_y}'"); }
  // Waits (up to a generous limit) for what a key press should bring about.
  template <class Done>
  bool wait_for(Done done) const {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

std::string row_of(const std::string &screen, int y) {
  size_t start = 0;
  for (int i = 1; i < y && start != std::string::npos; ++i) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return std::string(80, ' ');
  std::string row = screen.substr(start, screen.find('\n', start) - start);
  row.resize(80, ' ');  // the capture drops trailing blanks
  return row;
}

struct Step {
  const char *key;     // tmux key name
  const char *fields;  // columns 27 to 31 of row 5 afterwards
  int cursor_x;        // 1-based column of the cursor afterwards
};

// Hours then minutes: typed, moved about, mended, confirmed.
const Step steps[] = {
    {"1", "1 :  ", 28},     {"2", "12:  ", 28},     {"Home", "12:  ", 27},
    {"9", "91:  ", 28},     {"Left", "91:  ", 27},  {"DC", "1 :  ", 27},
    {"Right", "1 :  ", 28}, {"Right", "1 :  ", 30}, {"3", "1 :3 ", 31},
    {"4", "1 :34", 31},     {"End", "1 :34", 32},   {"IC", "1 :34", 32},
    {"Left", "1 :34", 31},  {"Left", "1 :34", 30},  {"5", "1 :54", 31},
    {"BSpace", "1 :4 ", 30}, {"Up", "1 :4 ", 28},   {"7", "17:4 ", 28},
    {"Enter", "17:4 ", 30}, {"IC", "17:4 ", 30},   {"8", "17:84", 31},
};

TEST(EditorTerminal, TwoFieldsWithRealKeys) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  TempDir dir;
  Tmux tmux;
  const std::string go = dir / "go", log = dir / "out";
  tmux.run("new-session -d -s t -x 80 -y 25 \"while [ ! -e " + go + " ]; do sleep 0.05; done; exec " +
           EDITOR_DRIVER_BIN + "\"");
  tmux.run("set-option -t t remain-on-exit on");
  tmux.run("pipe-pane -t t -o 'cat >> " + log + "'");
  write_file(go, "");
  ASSERT_TRUE(tmux.wait_for([&] { return row_of(tmux.screen(), 5).starts_with("Estimate"); }));
  ASSERT_TRUE(tmux.wait_for([&] { return tmux.cursor() == "26,4\n"; }));

  bool overwrite = false;
  size_t shape_seen = 0;  // where in the output the last shape change was found
  for (const Step &s : steps) {
    tmux.run(std::string("send-keys -t t ") + s.key);
    const std::string want_cursor = std::to_string(s.cursor_x - 1) + ",4\n";
    bool reached = tmux.wait_for([&] {
      return row_of(tmux.screen(), 5).substr(26, 5) == s.fields && tmux.cursor() == want_cursor;
    });
    ASSERT_TRUE(reached) << "after " << s.key << ": [" << row_of(tmux.screen(), 5) << "] cursor "
                         << tmux.cursor();
    if (std::string(s.key) == "IC") {
      // Overwrite mode shows the steady block cursor, insert mode the default one.
      const char *shape = overwrite ? "\x1b[0 q" : "\x1b[2 q";
      overwrite = !overwrite;
      EXPECT_TRUE(tmux.wait_for([&] {
        size_t at = read_file(log).find(shape, shape_seen);
        if (at != std::string::npos) shape_seen = at + 1;
        return at != std::string::npos;
      })) << "cursor shape after Insert";
    }
  }
  tmux.run("send-keys -t t Enter");
  EXPECT_TRUE(tmux.wait_for([&] { return tmux.screen().find("\nconfirmed [17] [84]\n") != std::string::npos; }))
      << tmux.screen();
  EXPECT_TRUE(tmux.wait_for([&] { return tmux.run("display -p -t t '#{pane_dead}'") == "1\n"; }));
  // Confirming hid the cursor; the end of the program showed it again.
  const std::string out = read_file(log);
  size_t hidden = out.rfind("\x1b[?25l");
  EXPECT_NE(hidden, std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", hidden), std::string::npos);
}

}  // namespace
