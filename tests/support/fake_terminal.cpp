/*
 * Runs the program on a pseudo-terminal and plays the terminal's part: it types keys, collects
 * what is shown and answers cursor position questions. run_on_fake_terminal follows a fixed plan
 * from start to end, while PtyTerminal lets a test take one step at a time. Both start the program
 * through start_on_terminal and work from the master side. They keep the program's side open too,
 * so that keys left unread can still be fetched with input_left after the program has ended.
 * Output is only taken in while one of the waiting calls runs.
 */
#include "support/fake_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/cursor_report.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char question[] = "\x1b[6n";
constexpr char answer[] = "\x1b[5;1R";  // the cursor on row 5
constexpr int step_ms = 10;
constexpr int run_limit_ms = 20000;  // a run longer than this hangs: it is ended

// A short write goes on from where it stopped; an error ends the typing silently, with the rest
// unsent.
void write_to(int fd, const std::string &bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return;
    at += std::size_t(n);
  }
}

// How a program is started on a terminal: it leads a session of its own, with
// the terminal as its controlling terminal and standard streams.
struct Start {
  int terminal = -1;               // a descriptor of the terminal
  std::string dir;                 // where it runs
  std::vector<std::string> args;   // its arguments
  std::vector<std::string> env;    // its whole environment
  bool default_signals = false;    // the signals' own actions, else as the test has them
  bool ignore_hup = false;         // with default_signals: SIGHUP ignored, as under nohup
};

// The argument and environment arrays are built before the fork, and their pointers stay valid
// because words and start outlive the exec. Only the parent returns from here: the child either
// becomes the program or exits.
pid_t start_on_terminal(const Start &start) {
  std::vector<std::string> words = {TESSEDA_BIN};
  words.insert(words.end(), start.args.begin(), start.args.end());
  std::vector<char *> argv, envp;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  for (const std::string &e : start.env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only a session leader without a controlling terminal can take one, so setsid comes before
  // TIOCSCTTY.
  setsid();
  ioctl(start.terminal, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) dup2(start.terminal, fd);
  // A descriptor of 0, 1 or 2 is itself a standard stream by now and has to stay open.
  if (start.terminal > 2) close(start.terminal);
  // Status 126 tells a folder that cannot be entered from a program that cannot be started, 127.
  if (chdir(start.dir.c_str()) != 0) _exit(126);
  if (start.default_signals) {
    // Ignored signals stay ignored across an exec, so what the test process ignores would
    // otherwise reach the program.
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) signal(sig, SIG_DFL);
    signal(SIGHUP, start.ignore_hup ? SIG_IGN : SIG_DFL);
  }
  execve(TESSEDA_BIN, argv.data(), envp.data());
  _exit(127);
}

// The test's own environment for the program, TERM=xterm and no NO_COLOR.
std::vector<std::string> xterm_environment() {
  std::vector<std::string> env = {"TERM=xterm"};
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("TERM=", 0) != 0 && entry.rfind("NO_COLOR=", 0) != 0) env.push_back(entry);
  }
  return env;
}

// Never waits: the zero poll timeout ends the loop as soon as nothing is there, and a failed read
// ends it as well.
std::string read_available(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return bytes;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return bytes;
    bytes.append(buf, std::size_t(n));
  }
}

// The input queue as the next reader gets it, line or not.
std::string input_left(int terminal) {
  // In line mode a read gets nothing until the line is ended, so keys typed without Enter would be
  // missed. ICANON is off just for the read, and the mode found is put back afterwards.
  termios mode{};
  tcgetattr(terminal, &mode);
  termios raw = mode;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(terminal, TCSANOW, &raw);
  const std::string left = read_available(terminal);
  tcsetattr(terminal, TCSANOW, &mode);
  return left;
}

int elapsed_ms(Clock::time_point since) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

FakeTerminalRun run_on_fake_terminal(const FakeTerminalPlan &plan) {
  FakeTerminalRun run;
  int master = -1, terminal = -1;
  winsize size{};
  size.ws_row = 25, size.ws_col = 80;
  if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return run;
  // Typed before the fork, these keys are in the input queue before the program can change the
  // terminal's mode or read.
  write_to(master, plan.typed_first);
  const auto start = Clock::now();
  const pid_t pid = start_on_terminal({.terminal = terminal, .dir = plan.dir, .args = plan.args,
                                       .env = xterm_environment()});
  Clock::time_point asked_at{}, ended_at{};
  bool ended = false;
  for (;;) {
    run.shown += read_available(master);
    if (!run.asked && run.shown.find(question) != std::string::npos) {
      run.asked = true;
      asked_at = Clock::now();
      write_to(master, plan.keys_before_reply);
    }
    // The reply waits until reply_after_ms have passed since the question was seen; a negative
    // value means that none is sent.
    if (run.asked && !run.replied && plan.reply_after_ms >= 0 &&
        elapsed_ms(asked_at) >= plan.reply_after_ms) {
      std::string reply = answer;
      reply += plan.after_reply;
      write_to(master, reply);
      run.replied = true;
    }
    int status = 0;
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      ended_at = Clock::now();
      run.seconds = std::chrono::duration<double>(ended_at - start).count();
      // An end by signal counts as 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (!ended && elapsed_ms(start) > run_limit_ms) kill(pid, SIGKILL);
    // A reply still due keeps the loop going after the program's end. With reply_after_ms 300 and
    // an end 100 ms after the question, the reply is typed some 200 ms after the end and shows up
    // in left_for_shell. watch_ms counts from the end, not from the reply.
    const bool reply_pending = run.asked && !run.replied && plan.reply_after_ms >= 0;
    if (ended && !reply_pending && elapsed_ms(ended_at) >= plan.watch_ms) break;
    usleep(step_ms * 1000);
  }
  run.shown += read_available(master);
  // This has to come before the closes, since the queue is read through the terminal's own
  // descriptor.
  run.left_for_shell = input_left(terminal);
  close(terminal);
  close(master);
  return run;
}

int count_of(const std::string &text, const std::string &part) {
  int n = 0;
  // The search moves on by one character, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string give_back_missing() {
  return terminal_input_can_be_given_back()
             ? ""
             : "the system lets no program give keys back to its terminal (legacy_tiocsti is 0)";
}

namespace {

std::string position_answer(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "R";
}

}  // namespace

PtyTerminal::PtyTerminal(const std::vector<std::string> &args, const PtyOptions &opt) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const std::string slave_name = ptsname(master_);
  // O_NOCTTY keeps the terminal from becoming the test's own, which would stop the child from
  // taking it.
  slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  resize(opt.rows, opt.cols);
  if (opt.raw_mode) {
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
  }
  write_to(master_, opt.typed_first);
  pid_ = start_on_terminal({.terminal = slave_, .dir = opt.dir, .args = args,
                            .env = {"TERM=" + opt.term, "PATH=/usr/bin:/bin"},
                            .default_signals = true, .ignore_hup = opt.ignore_hup});
}

PtyTerminal::~PtyTerminal() {
  // A status of -2 means that the program has not been reaped yet. Once it has, its pid may belong
  // to another process and must not be killed.
  if (pid_ > 0 && status_ == -2) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// Every wait goes through here, so automatic answers are sent whenever output is taken in.
// send_answer raises answered_, which ends the loop.
void PtyTerminal::read_more(int wait_ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) > 0) out_ += read_available(master_);
  while (auto_row_ > 0 && answered_ < questions()) send_answer(position_answer(auto_row_, auto_col_));
}

// The answer to the next position question, and before it the one to a shape
// question asked with it.
void PtyTerminal::send_answer(const std::string &bytes) {
  std::string replies;
  // Shape questions have a count of their own, and at most one is answered with each position
  // answer.
  if (count_of(out_, shape_question) > shapes_answered_) {
    ++shapes_answered_;
    replies = shape_reply_;
  }
  ++answered_;
  type(replies + bytes);
}

void PtyTerminal::answer_every_question(int row, int col) {
  // A row of 0 turns automatic answers off; the read that follows answers questions already
  // waiting.
  auto_row_ = row, auto_col_ = col;
  read_more(0);
}

bool PtyTerminal::wait_for(const std::string &text, int timeout_ms, std::size_t from) {
  const auto start = Clock::now();
  for (;;) {
    // The text is looked for before the time is checked, so a timeout of 0 still finds what has
    // been shown. Matches that begin before from do not count.
    if (out_.size() > from && out_.find(text, from) != std::string::npos) return true;
    const int left = timeout_ms - elapsed_ms(start);
    if (left <= 0) return false;
    read_more(std::min(left, step_ms * 10));
  }
}

int PtyTerminal::questions() const { return count_of(out_, question); }

bool PtyTerminal::answer_position(int row, int col, int timeout_ms) {
  return answer_with(position_answer(row, col), timeout_ms);
}

bool PtyTerminal::answer_with(const std::string &bytes, int timeout_ms) {
  const auto start = Clock::now();
  // Questions are counted over the whole output, so one asked before this call is answered at
  // once. After two answers, this waits for a third question.
  while (questions() <= answered_) {
    if (elapsed_ms(start) > timeout_ms) return false;
    read_more(step_ms);
  }
  send_answer(bytes);
  return true;
}

void PtyTerminal::type(const std::string &bytes) { write_to(master_, bytes); }

void PtyTerminal::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
}

int PtyTerminal::status() {
  if (status_ != -2) return status_;
  if (pid_ <= 0) return status_ = -1;  // nothing was started: no status to pass a test
  const auto start = Clock::now();
  int raw = 0;
  // Output is read during the wait, because a program that fills the terminal's buffer would block
  // on its write and never end.
  while (waitpid(pid_, &raw, WNOHANG) != pid_) {
    if (elapsed_ms(start) > run_limit_ms) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
      return status_ = -1;
    }
    read_more(step_ms);
  }
  // Takes in what the program wrote between the last read and its end.
  out_ += read_available(master_);
  return status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

std::string PtyTerminal::left_for_shell() { return input_left(slave_); }

termios PtyTerminal::mode() const {
  termios mode{};
  tcgetattr(slave_, &mode);
  return mode;
}
