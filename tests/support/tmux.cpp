/*
 * Each operation runs one short-lived tmux client against the object's own socket and uses what it
 * printed; a client's exit status is dropped, so failures show up as empty or missing text. The
 * constructor starts the server and waits for its prompt, leaving the result in started_, which a
 * test should check before typing. Input goes in through send-keys or a paste buffer, and the
 * screen is read back with capture-pane, which wait_for polls because the shell works at its own
 * pace.
 */
#include "support/tmux.h"

#include "support/shell.h"
#include "support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

namespace {

constexpr int poll_interval_ms = 20;

// Runs tmux with the arguments and gives back what it printed.
std::string run_tmux(const std::vector<std::string> &args) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]), close(out[1]);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    _exit(127);
  }
  // Read only ends once every write end is closed, so the parent's copy must go first. Reading to
  // the end before waitpid keeps a client with more output than the pipe holds from blocking
  // forever.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

}  // namespace

// Splits each sequence at its semicolons: "\x1b[1;31m" gives "1" and "31", while "\x1b[0;39m"
// gives nothing. Repeated parameters are kept, in order.
std::vector<std::string> colours_in(const std::string &text) {
  std::vector<std::string> found;
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (std::sregex_iterator it(text.begin(), text.end(), sgr), end; it != end; ++it) {
    std::stringstream params((*it)[1].str());
    for (std::string p; std::getline(params, p, ';');)
      if (p != "" && p != "0" && p != "39" && p != "49") found.push_back(p);
  }
  return found;
}

bool tmux_available() { return system("tmux -V >/dev/null 2>&1") == 0; }
std::string tmux_missing() { return tmux_available() ? "" : "tmux is not installed"; }

Tmux::Tmux(const std::string &dir, const std::vector<std::string> &env) {
  static std::atomic<int> count{0};
  // A socket in the scratch folder: the watchdog ends the server if this object never does.
  socket_ = scratch_dir() + "/" + tmux_socket_prefix + std::to_string(count++);
  // NO_COLOR is removed before the entries of env are applied, so that an entry can set it again.
  std::string shell = "env -u NO_COLOR";
  shell += shell_words(env);
  shell += " PS1='$ ' sh";
  tmux({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir, shell});
  tmux({"set-option", "-g", "status", "off"});
  started_ = wait_for("$");
}

Tmux::~Tmux() { end_tmux_server(socket_); }

std::string Tmux::tmux(const std::vector<std::string> &args) const {
  // The empty configuration keeps the user's own tmux settings out of the tests.
  std::vector<std::string> all = {"tmux", "-u", "-f", "/dev/null", "-S", socket_};
  all.insert(all.end(), args.begin(), args.end());
  return run_tmux(all);
}

// With -l a text such as "Enter" is typed as letters, not pressed as a key.
void Tmux::send_text(const std::string &text) { tmux({"send-keys", "-l", text}); }
void Tmux::send_key(const std::string &key) { tmux({"send-keys", key}); }

void Tmux::run(const std::string &line) {
  send_text(line);
  send_key("Enter");
}

void Tmux::paste(const std::string &bytes) {
  // The -- lets the bytes begin with a dash.
  tmux({"set-buffer", "-b", "test-paste", "--", bytes});
  tmux({"paste-buffer", "-d", "-b", "test-paste"});
}

void Tmux::paste_as_terminal(const std::string &bytes) {
  tmux({"set-buffer", "-b", "test-paste", "--", bytes});
  tmux({"paste-buffer", "-p", "-d", "-b", "test-paste"});
}

void Tmux::resize(int cols, int rows) {
  tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

bool Tmux::wait_for(const std::string &shown, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The pane is looked at before the deadline, so even a timeout of 0 gets one look.
  while (capture().find(shown) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_interval_ms));
  }
  return true;
}

std::string Tmux::capture() const { return tmux({"capture-pane", "-p"}); }
std::string Tmux::capture_escapes() const { return tmux({"capture-pane", "-p", "-e"}); }

std::vector<std::string> Tmux::rows() const {
  std::vector<std::string> rows;
  std::istringstream in(capture());
  for (std::string line; std::getline(in, line);)
    rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  // Exactly 25 entries, whatever was captured, so a test can index them. A blank line becomes "",
  // as npos + 1 wraps to 0.
  rows.resize(25);
  return rows;
}

std::vector<std::string> Tmux::history() const {
  std::vector<std::string> lines;
  std::istringstream in(tmux({"capture-pane", "-p", "-J", "-S", "-"}));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  return lines;
}

TmuxCursor Tmux::cursor() const {
  TmuxCursor c;
  int flag = 0;
  std::sscanf(tmux({"display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}"}).c_str(),
              "%d %d %d", &c.x, &c.y, &flag);
  // tmux counts from 0: "0 4 1" becomes column 1, row 5, visible.
  c.x += 1, c.y += 1;
  c.visible = flag != 0;
  return c;
}
