#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/disk.h"
#include "platform/failure_reason.h"
#include "platform/wait.h"

namespace {

constexpr char text_start[] = "tesseda lock";
// A lock file is a line; what lies past this is no owner of ours.
constexpr std::size_t longest_text = 1024;
constexpr long largest_pid = 4194304;  // the kernel's own limit

// A value of the text goes in as one word: no blank, no "=", no control.
std::string word(std::string_view text) {
  std::string out;
  for (const char c : text) out += (unsigned char)c <= ' ' || c == '=' || c == 127 ? '?' : c;
  return out;
}

// The first bytes of a small file (a lock file, a file of /proc), "" when it
// cannot be read.
std::string small_file(JournalDisk &disk, const std::string &path) {
  std::vector<char> bytes(longest_text);
  const long n = disk.read_whole(path, bytes);
  return n > 0 ? std::string(bytes.data(), std::size_t(n)) : std::string();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// What /proc tells of a process: whether it still runs (an ended one that its
// parent has not reaped yet is no run), and when it started, in clock ticks
// after boot (the 22nd field of its stat; -1 when that cannot be told).
struct ProcessState {
  bool running = false;
  long long started = -1;
};

ProcessState process_state(JournalDisk &disk, long pid) {
  ProcessState p;
  const std::string stat = small_file(disk, "/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');  // the name may hold blanks and brackets
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return p;
  const char state = stat[name_end + 2];
  p.running = state != 'Z' && state != 'X';
  std::size_t at = name_end + 1;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos || std::sscanf(stat.c_str() + at, " %lld", &p.started) != 1) p.started = -1;
  return p;
}

long long number_of(std::string_view text) {
  long long n = 0;
  if (text.empty() || text.size() > 18) return -1;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string time_text(long long since) {
  const std::time_t t = std::time_t(since);
  std::tm local{};
  char text[40];
  if (localtime_r(&t, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return "?";
  return text;
}

// What is found in the lock file's place.
struct Holder {
  bool there = false;
  bool named = false;  // a lock file whose text names its owner
  LockOwner owner;
  std::string text;
  mode_t kind = 0;
  long long modified = -1;  // for one that names no time
};

Holder holder_of(JournalDisk &disk, const std::string &path) {
  Holder h;
  struct stat st;
  if (!disk.stat_name(path, Links::kept, &st)) return h;
  h.there = true;
  h.kind = st.st_mode & S_IFMT;
  h.modified = st.st_mtime;
  if (S_ISREG(st.st_mode)) h.text = small_file(disk, path);
  h.named = parse_lock_file(h.text, &h.owner);
  return h;
}

enum class Made { made, held, failed };

// The exclusive create: any failure while a file of that name is there means
// it is held (sshfs answers EPERM for a name that exists); why has the
// failure's reason.
Made make(JournalDisk &disk, const std::string &path, const std::string &text, Reason &why) {
  const int fd = disk.open(path, O_WRONLY | O_CREAT | O_EXCL, why);
  if (fd < 0) {
    struct stat st;
    return why.err == EEXIST || disk.stat_name(path, Links::kept, &st) ? Made::held : Made::failed;
  }
  const std::span bytes(reinterpret_cast<const unsigned char *>(text.data()), text.size());
  const bool written = disk.write_at(fd, bytes, 0, why);
  Reason close_why;
  const bool closed = disk.close(fd, close_why);
  if (closed && written) return Made::made;
  if (written) why = close_why;
  Reason ignored;
  disk.remove(path, ignored);
  return Made::failed;
}

std::string age_text(long long since) {
  const long long age = std::max(0LL, (long long)std::time(nullptr) - since);
  return std::to_string(age) + " s";
}

std::string owner_text(const Holder &h) {
  if (!h.named) {
    const std::string age = h.modified >= 0 ? ", written " + age_text(h.modified) + " ago" : "";
    return "an owner it does not name" + age;
  }
  const LockOwner &o = h.owner;
  std::string who = "process " + std::to_string(o.pid) + " on " + o.host;
  const long long since = o.since >= 0 ? o.since : h.modified;
  if (since >= 0) who += " since " + time_text(since) + " (" + age_text(since) + ")";
  return who;
}

const char *kind_name(mode_t kind) {
  switch (kind) {
    case S_IFDIR: return "a folder";
    case S_IFLNK: return "a symbolic link";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    default: return "a device";
  }
}

// What keeps the lock file after the wait; stuck is why one whose owner is
// gone could not be removed (none: it was not).
Reason held_reason(JournalDisk &disk, const std::string &path, const Holder &h,
                   const Reason &stuck) {
  if (h.there && h.kind != S_IFREG)
    return told_reason("in place of its lock file " + path + " there is " + kind_name(h.kind) +
                       ": if no run is active, remove it");
  if (stuck.err != 0)
    return told_reason("its lock file " + path + " was left by " + owner_text(h) +
                       ", which has ended, and cannot be removed (" + failure_text(stuck) +
                       "): remove it");
  std::string text = "its lock file " + path + " is held by " + owner_text(h);
  if (holder_of(disk, path + ".takeover").there) text += ", and " + path + ".takeover is there";
  return told_reason(text + ": if no run is active there, remove it");
}

// A lock file whose owner ran here and is gone goes, under a claim of its own
// made exclusively, so that of two runs that found it only one removes it, and
// only while it still holds what was found (never a lock file made since).
// Why it could not be removed; none when it was or another run has the claim.
Reason take_over(JournalDisk &disk, const std::string &path, const std::string &found,
                 const LockOwner &here) {
  const std::string claim = path + ".takeover";
  Reason why, ignored;
  const Made made = make(disk, claim, lock_file_text(here), why);
  if (made == Made::failed) return why;
  if (made == Made::held) {
    // A claim whose taker was stopped half-way goes the same way.
    const Holder c = holder_of(disk, claim);
    if (c.named && owner_gone(disk, c.owner, here)) disk.remove(claim, ignored);
    return {};
  }
  Reason stuck;
  if (holder_of(disk, path).text == found) disk.remove(path, stuck);
  disk.remove(claim, ignored);
  return stuck;
}

}  // namespace

std::string lock_file_text(const LockOwner &o) {
  return std::string(text_start) + " host=" + word(o.host) + " boot=" + word(o.boot) +
         " pidns=" + word(o.pid_space) + " pid=" + std::to_string(o.pid) +
         " start=" + std::to_string(o.started) + " time=" + std::to_string(o.since) + "\n";
}

bool parse_lock_file(std::string_view text, LockOwner *o) {
  *o = LockOwner{};
  if (!text.starts_with(text_start) || text.size() > longest_text) return false;
  const std::string line = trimmed(std::string(text.substr(0, text.find('\n'))));
  std::size_t at = sizeof text_start - 1;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at + 1), line.size());
    const std::string_view token = std::string_view(line).substr(at + 1, end - at - 1);
    const std::size_t eq = token.find('=');
    const std::string_view key = token.substr(0, eq), value = eq == token.npos ? "" : token.substr(eq + 1);
    if (key == "host") o->host = value;
    if (key == "boot") o->boot = value;
    if (key == "pidns") o->pid_space = value;
    if (key == "pid") o->pid = long(number_of(value));
    if (key == "start") o->started = number_of(value);
    if (key == "time") o->since = number_of(value);
    at = end;
  }
  return !o->host.empty() && o->pid > 0 && o->pid <= largest_pid;
}

LockOwner this_run(JournalDisk &disk) {
  LockOwner o;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) o.host = word(host);
  o.boot = word(trimmed(small_file(disk, "/proc/sys/kernel/random/boot_id")));
  struct stat ns;
  if (disk.stat_name("/proc/self/ns/pid", Links::followed, &ns))
    o.pid_space = std::to_string(ns.st_ino);
  o.pid = long(getpid());
  o.started = process_state(disk, o.pid).started;
  o.since = (long long)std::time(nullptr);
  return o;
}

bool owner_gone(JournalDisk &disk, const LockOwner &o, const LockOwner &here) {
  if (o.host.empty() || o.host != here.host) return false;
  if (!o.boot.empty() && !here.boot.empty() && o.boot != here.boot) return true;
  if (o.pid_space != here.pid_space || o.pid <= 0 || o.pid > largest_pid) return false;
  if (kill(pid_t(o.pid), 0) != 0) return errno == ESRCH;
  // A process of that number is there: the owner only if it runs and started
  // when the owner did.
  const ProcessState now = process_state(disk, o.pid);
  if (now.started < 0) return false;  // nothing to tell by
  return !now.running || (o.started >= 0 && now.started != o.started);
}

std::string lock_file_of(const std::string &path) { return path + ".lock"; }

bool take_lock_file(JournalDisk &disk, const std::string &path, Deadline deadline, Reason &why) {
  const LockOwner here = this_run(disk);
  const std::string mine = lock_file_text(here);
  Reason stuck;  // why a gone owner's lock file could not be removed
  for (long pause = 1;; pause = next_pause(pause)) {
    Reason made_why;
    switch (make(disk, path, mine, made_why)) {
      case Made::made: return true;
      case Made::failed:
        why = told_reason("its lock file " + path + " cannot be made: " + failure_text(made_why));
        return false;
      case Made::held: break;
    }
    const Holder h = holder_of(disk, path);
    const bool gone = h.named && owner_gone(disk, h.owner, here);
    if (ms_left(deadline) == 0) {
      why = held_reason(disk, path, h, gone ? stuck : Reason{});
      return false;
    }
    if (gone) stuck = take_over(disk, path, h.text, here);
    pause_ms(pause);
  }
}

Reason give_up_lock_file(JournalDisk &disk, const std::string &path) {
  Reason why;
  if (disk.remove(path, why) || why.err == ENOENT) return {};
  return why;
}
