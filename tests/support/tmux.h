// A real terminal for tests: a tmux server of its own (its own socket, so tests run
// in parallel) with one 80x25 window running a plain shell whose prompt is "$ ".
//
//   Tmux t(dir.path);                  // the shell starts in dir
//   t.run("clear; " TESSEDA_BIN " info x; echo EN''D");
//   ASSERT_TRUE(t.wait_for("END"));     // typed as EN''D so the command line itself
//                                       // never matches; polls, bounded by a timeout
//   t.rows()[0], t.capture_escapes(), t.cursor().y ...
//
// Rows and columns are 1-based, as on the program's screen. The server is killed
// when the object goes, and by the scratch folder's watchdog (support/temp_dir.h)
// when the test process dies first.
#pragma once

#include <string>
#include <vector>

struct TmuxCursor {
  int x = 0, y = 0;      // 1-based column and row
  bool visible = false;  // the terminal's cursor is shown
};

class Tmux {
 public:
  // env: more NAME=value entries for the shell. NO_COLOR is dropped unless given here.
  explicit Tmux(const std::string &dir, const std::vector<std::string> &env = {});
  ~Tmux();
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;

  bool started() const { return started_; }
  void send_text(const std::string &text);  // typed literally
  void send_key(const std::string &key);    // a tmux key name: "Enter", "C-c", "Up"
  void run(const std::string &line);        // typed, then Enter
  // The bytes pasted at once, as a terminal delivers a paste (line feeds as
  // carriage returns; no paste markers of its own).
  void paste(const std::string &bytes);
  // The same wrapped in paste markers when the program asked for them
  // (bracketed paste mode on), as terminals do.
  void paste_as_terminal(const std::string &bytes);
  void resize(int cols, int rows);          // the window, as a user drags it
  // Polls the pane until it shows the text; false after the timeout.
  bool wait_for(const std::string &shown, int timeout_ms = 10000);
  std::string capture() const;              // the rows as text
  std::string capture_escapes() const;      // the same with the colour sequences
  std::vector<std::string> rows() const;    // 25 rows, trailing blanks dropped
  // Every line the pane holds, its scrollback first, rows that a narrow window
  // wrapped joined again, trailing blanks dropped.
  std::vector<std::string> history() const;
  TmuxCursor cursor() const;

 private:
  std::string tmux(const std::vector<std::string> &args) const;
  std::string socket_;
  bool started_ = false;
};

// The colour parameters of the SGR sequences in a captured text, less those that
// only go back to the default colours.
std::vector<std::string> colours_in(const std::string &text);

// True when tmux is installed; the reason a terminal test skips when it is not, or "".
bool tmux_available();
std::string tmux_missing();
