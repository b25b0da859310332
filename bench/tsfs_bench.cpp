// The track file scan against the plain cost of the stat calls it cannot avoid,
// over names as written and over names in capitals, with the lookup pool and on
// one thread; login + logout of the program against two stat loops; patterns
// against exact names; how long a login holds the journal's lock; and the peak
// memory of a scan and of a login over a large track file.
//
//   tsfs_bench [FILES] [--before BIN]
//                      builds trees of FILES files (100000) under /tmp, prints
//                      the figures and removes the trees again. With --before,
//                      BIN (an earlier build of the program) is measured beside.
//   tsfs_bench --slow [NAMES]
//                      the scan of NAMES names (2000) alone, for a run under
//                      strace's delays (bench/scan_figures.sh).
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scan_settings.h"
#include "tesseda/tesseda.h"
#include "tesseda/tsfs.h"

namespace {

constexpr int rounds = 5;

// One track file over its own tree, and the names as a plain stat loop takes them.
struct Case {
  const char *title;
  std::string dir;
  std::vector<std::string> host_names;
  double target;  // the ratio to the stat loop that the scan must keep to
};

// The files of one case, src/FOLDER/FILE in lower case (src/FILE when folders
// is 0), each listed in bench.trk in DOS form with a remark, in capitals when
// asked. The folder of file i is i * folders / count, so they fill evenly.
struct Layout {
  const char *dir;
  int count;
  int folders;
  const char *folder_format;  // of the folder number
  const char *file_format;    // of the file number
  bool capitals;
};

void write_bytes(const std::string &path, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const std::string body(size, 'x');
  if (write(fd, body.data(), body.size()) < 0) std::perror("write");
  close(fd);
}

Case build_case(const std::string &root, const Layout &l, const char *title, double target) {
  Case c{title, root + "/" + l.dir, {}, target};
  std::filesystem::create_directories(c.dir + "/src");
  std::FILE *trk = std::fopen((c.dir + "/bench.trk").c_str(), "w");
  std::fprintf(trk, "// the benchmark's sources\r\n");
  char folder[64] = "src", file[64];
  int last_folder = -1;
  for (int i = 0; i < l.count; ++i) {
    const int d = l.folders == 0 ? 0 : static_cast<int>(std::int64_t{i} * l.folders / l.count);
    if (l.folders != 0 && d != last_folder) {
      std::snprintf(folder, sizeof folder, l.folder_format, d);
      mkdir((c.dir + "/" + folder).c_str(), 0755);
      last_folder = d;
    }
    std::snprintf(file, sizeof file, l.file_format, i);
    const std::string name = std::string(folder) + "/" + file;
    write_bytes(c.dir + "/" + name, static_cast<std::size_t>(i % 97 + 1));
    c.host_names.push_back(name);
    std::string dos = name;
    for (char &ch : dos) {
      if (ch == '/') ch = '\\';
      if (l.capitals && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    }
    std::fprintf(trk, "%s;   source %d\r\n", dos.c_str(), i);
  }
  std::fclose(trk);
  return c;
}

// big: 100 folders of 1000 files listed as written (src\d042\f042000.c);
// caps: the same count over 1946 folders of about 50, listed in capitals
// (SRC\D0001\F0000001.C); folder: 20000 files in one folder, in capitals;
// one: a track file of one entry, so that the same code runs as over the big
// ones; empty: an empty track file.
std::vector<Case> build_cases(const std::string &root, int count) {
  std::vector<Case> cases;
  cases.push_back(build_case(root, {"big", count, count / 1000, "src/d%03d", "f%06d.c", false},
                             "exact names, 1000 a folder", 1.2));
  cases.push_back(build_case(root, {"caps", count, count * 1946 / 100000, "src/d%04d",
                                    "f%07d.c", true},
                             "capitals, about 50 a folder", 1.3));
  cases.push_back(build_case(root, {"folder", count / 5, 0, "", "f%07d.c", true},
                             "capitals, all in one folder", 1.5));
  build_case(root, {"one", 1, 0, "", "f.c", false}, "", 0);
  std::filesystem::create_directories(root + "/empty");
  std::fclose(std::fopen((root + "/empty/bench.trk").c_str(), "w"));
  return cases;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::int32_t run_tsfs_of(const std::string &dir, const char *track, const ScanSettings &settings = {}) {
  if (chdir(dir.c_str()) != 0) return -1;
  reset_globals();
  file.track = 1;
  file.track_name = track;
  return tsfs(real_scan_disk(), settings);
}

std::int32_t run_tsfs(const std::string &dir) { return run_tsfs_of(dir, "bench.trk"); }

double time_tsfs(const std::string &dir, std::int32_t *sum, const ScanSettings &settings = {}) {
  const auto start = std::chrono::steady_clock::now();
  *sum = run_tsfs_of(dir, "bench.trk", settings);
  return seconds_since(start);
}

double time_stat_loop(const std::string &dir, const std::vector<std::string> &names,
                      std::int64_t *sum) {
  if (chdir(dir.c_str()) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  struct stat st;
  *sum = 0;
  for (const std::string &n : names)
    if (stat(n.c_str(), &st) == 0 && S_ISREG(st.st_mode)) *sum += st.st_size;
  return seconds_since(start);
}

// One listing of each folder that holds the names: what a scan that must read
// the folders pays on top of the stat loop.
double time_listings(const std::string &dir, const std::vector<std::string> &names) {
  if (chdir(dir.c_str()) != 0) return -1;
  std::vector<std::string> folders;
  for (const std::string &n : names) {
    const std::string folder = n.substr(0, n.rfind('/'));
    if (folders.empty() || folders.back() != folder) folders.push_back(folder);
  }
  folders.emplace_back(".");
  folders.emplace_back("src");
  const auto start = std::chrono::steady_clock::now();
  for (const std::string &f : folders) {
    DIR *d = opendir(f.c_str());
    if (d == nullptr) continue;
    while (readdir(d) != nullptr) {
    }
    closedir(d);
  }
  return seconds_since(start);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The scan, with the pool and on one thread, against the stat loop over the
// same files, on a warm cache.
void time_case(const Case &c) {
  std::int32_t tsfs_sum = 0, one_sum = 0;
  std::int64_t stat_sum = 0;
  time_tsfs(c.dir, &tsfs_sum);
  std::vector<double> tsfs_times, one_times, stat_times, listing_times;
  for (int r = 0; r < rounds; ++r) {
    tsfs_times.push_back(time_tsfs(c.dir, &tsfs_sum));
    one_times.push_back(time_tsfs(c.dir, &one_sum, {PoolUse::off}));
    stat_times.push_back(time_stat_loop(c.dir, c.host_names, &stat_sum));
    listing_times.push_back(time_listings(c.dir, c.host_names));
  }
  const double tsfs_s = median(tsfs_times), one_s = median(one_times), stat_s = median(stat_times);
  const double listing_s = median(listing_times);
  const double n = static_cast<double>(c.host_names.size());
  std::printf("  %s (%zu names):\n", c.title, c.host_names.size());
  std::printf("    tsfs        %8.1f ms  (%.0f ns a name)  sum %d\n", tsfs_s * 1e3,
              tsfs_s * 1e9 / n, tsfs_sum);
  std::printf("    one thread  %8.1f ms  (%.0f ns a name)  sum %d\n", one_s * 1e3,
              one_s * 1e9 / n, one_sum);
  std::printf("    stat loop   %8.1f ms  (%.0f ns a name)  sum %lld\n", stat_s * 1e3,
              stat_s * 1e9 / n, static_cast<long long>(stat_sum));
  std::printf("    listings    %8.1f ms  (each folder of the names read once: %.2f of the stat loop)\n",
              listing_s * 1e3, listing_s / stat_s);
  std::printf("    ratio       %8.2f  (target <= %.1f); with the pool against one thread %.2f\n",
              tsfs_s / stat_s, c.target, tsfs_s / one_s);
}

// Runs the command in dir with all three standard streams on /dev/null and
// gives its exit status and its peak resident set in KiB.
long peak_kib(const std::string &dir, const std::vector<std::string> &args, int *status) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  struct rusage ru {};
  int ws = 0;
  wait4(pid, &ws, 0, &ru);
  *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return ru.ru_maxrss;
}

constexpr const char *tree_dirs[] = {"big", "caps", "folder", "one", "empty"};

// The peak of the command in each tree; returns those of caps and empty.
std::pair<long, long> print_peak(const char *what, const std::string &root,
                                 const std::vector<std::string> &args) {
  std::printf("%s\n", what);
  long caps = 0, empty = 0;
  for (const char *dir : tree_dirs) {
    int status = 0;
    const long kib = peak_kib(root + "/" + dir, args, &status);
    std::printf("    %-6s track file %8ld KiB (status %d)\n", dir, kib, status);
    if (std::string(dir) == "caps") caps = kib;
    if (std::string(dir) == "empty") empty = kib;
  }
  return {caps, empty};
}

// The peak figures. A child's ru_maxrss also counts the memory of the process it
// was forked from, so they are taken by a launcher forked while the benchmark was
// still small, not by the benchmark that holds the tree's names.
void measure_memory(const std::string &root, const std::string &self) {
  std::printf("peak memory (ru_maxrss of a child process):\n");
  print_peak("  in-process tsfs", root, {self, "--scan", "."});
  const std::string bin = TESSEDA_BIN;
  int status = 0;
  for (const char *dir : tree_dirs) peak_kib(root + "/" + dir, {bin, "create", "bench"}, &status);
  std::printf("  (tesseda create: status %d)\n", status);
  const auto [caps, empty] = print_peak("  tesseda login bench x", root, {bin, "login", "bench", "x"});
  std::printf("  login over capitals above one over an empty track file: %ld KiB"
              " (target <= 16384)\n", caps - empty);
  std::fflush(stdout);
}

// Forks the launcher; it waits for the tree's root on the pipe, then measures.
pid_t start_launcher(int *to_launcher) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[1]);
    char root[256] = {};
    const ssize_t n = read(fds[0], root, sizeof root - 1);
    if (n > 0) measure_memory(std::string(root, static_cast<std::size_t>(n)), self);
    _exit(0);
  }
  close(fds[0]);
  *to_launcher = fds[1];
  return pid;
}


// How long the command took in dir, and its exit status.
double time_program(const std::string &dir, const std::vector<std::string> &args, int *status) {
  const auto start = std::chrono::steady_clock::now();
  peak_kib(dir, args, status);
  return seconds_since(start);
}

// A fresh journal in dir, made by bin.
void fresh_journal(const std::string &dir, const std::string &bin) {
  int status = 0;
  std::filesystem::remove(dir + "/bench.td");
  std::filesystem::remove(dir + "/bench.log");
  time_program(dir, {bin, "create", "bench"}, &status);
}

// login + logout of the program over a case's track file, against two stat
// loops over its names, taken in turn in each round.
void time_login_logout(const Case &c, const std::vector<std::string> &bins, double target) {
  std::printf("  login + logout, %s (%zu names):\n", c.title, c.host_names.size());
  std::vector<std::vector<double>> times(bins.size());
  std::vector<double> stat_times;
  for (const std::string &bin : bins) fresh_journal(c.dir, bin);
  int status = 0, failed = 0;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t b = 0; b < bins.size(); ++b) {
      double t = time_program(c.dir, {bins[b], "login", "bench", "x"}, &status);
      failed += status != 0;
      t += time_program(c.dir, {bins[b], "logout", "bench", "x"}, &status);
      failed += status != 0;
      times[b].push_back(t);
    }
    std::int64_t sum = 0;
    stat_times.push_back(time_stat_loop(c.dir, c.host_names, &sum) + time_stat_loop(c.dir, c.host_names, &sum));
  }
  const double stat_s = median(stat_times);
  if (!c.host_names.empty()) std::printf("    two stat loops       %8.1f ms\n", stat_s * 1e3);
  for (std::size_t b = 0; b < bins.size(); ++b) {
    const char *who = b == 0 ? "this build" : "the build before";
    if (c.host_names.empty())
      std::printf("    %-20s %8.2f ms\n", who, median(times[b]) * 1e3);
    else
      std::printf("    %-20s %8.1f ms  ratio %.2f  (target <= %.1f)\n", who, median(times[b]) * 1e3,
                  median(times[b]) / stat_s, target);
  }
  if (failed != 0) std::printf("    note: %d runs failed (last status %d)\n", failed, status);
}

// How long a login holds the journal's exclusive lock: from the flock that
// takes it to the close that drops it, as strace sees them (only those two
// calls are traced, so the rest runs at full speed).
double lock_held_ms(const std::string &dir, const std::string &bin) {
  const std::string trace = dir + "/lock.trace";
  const std::string cmd = "cd '" + dir + "' && strace --seccomp-bpf -f -ttt -e trace=flock,close -o '" + trace +
                          "' '" + bin + "' login bench x </dev/null >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::FILE *f = std::fopen(trace.c_str(), "r");
  if (f == nullptr) return -1;
  char line[512];
  double taken = -1, dropped = -1;
  int fd = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    int pid = 0, n = 0;
    double at = 0;
    if (std::sscanf(line, "%d %lf flock(%d, LOCK_EX", &pid, &at, &n) == 3 && taken < 0 &&
        std::strstr(line, "= 0") != nullptr) {
      taken = at;
      fd = n;
    } else if (taken >= 0 && std::sscanf(line, "%d %lf close(%d)", &pid, &at, &n) == 3 && n == fd) {
      dropped = at;
    }
  }
  std::fclose(f);
  std::filesystem::remove(trace);
  int status = 0;
  time_program(dir, {bin, "logout", "bench", "x"}, &status);
  return taken < 0 || dropped < 0 ? -1 : (dropped - taken) * 1e3;
}

void print_lock_held(const Case &c, const std::vector<std::string> &bins) {
  if (std::system("strace --seccomp-bpf -o /dev/null true >/dev/null 2>&1") != 0) {
    std::printf("  lock held: strace cannot trace here, not measured\n");
    return;
  }
  std::printf("  exclusive lock held by a login, %s (%zu names), median of %d:\n", c.title,
              c.host_names.size(), rounds);
  for (std::size_t b = 0; b < bins.size(); ++b) {
    fresh_journal(c.dir, bins[b]);
    std::vector<double> held;
    for (int r = 0; r < rounds; ++r) held.push_back(lock_held_ms(c.dir, bins[b]));
    std::printf("    %-20s %8.2f ms\n", b == 0 ? "this build" : "the build before", median(held));
  }
}

// A folder of files with a stem and a number each (src/file_g00042.c), and two
// track files: one of leading-wildcard patterns (src\*g00042.c), one of the
// same files' exact names.
struct PatternCase {
  std::string dir;
  int lines;
};

PatternCase build_patterns(const std::string &root, int files, int lines) {
  PatternCase p{root + "/patterns", lines};
  std::filesystem::create_directories(p.dir + "/src");
  std::FILE *pat = std::fopen((p.dir + "/pattern.trk").c_str(), "w");
  std::FILE *exact = std::fopen((p.dir + "/exact.trk").c_str(), "w");
  for (int i = 0; i < files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "src/file_g%05d.c", i);
    write_bytes(p.dir + "/" + name, static_cast<std::size_t>(i % 89 + 1));
  }
  for (int i = 0; i < lines; ++i) {
    const int n = static_cast<int>(std::int64_t{i} * files / lines);
    std::fprintf(pat, "src\\*g%05d.c;\r\n", n);
    std::fprintf(exact, "src\\file_g%05d.c;\r\n", n);
  }
  std::fclose(pat);
  std::fclose(exact);
  return p;
}

void time_patterns(const PatternCase &p, int files, PoolUse use) {
  std::vector<double> pat_times, exact_times;
  std::int32_t pat_sum = 0, exact_sum = 0;
  for (int r = 0; r <= rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    pat_sum = run_tsfs_of(p.dir, "pattern.trk", {use});
    const double pat_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    exact_sum = run_tsfs_of(p.dir, "exact.trk", {use});
    const double exact_s = seconds_since(start);
    if (r == 0) continue;  // warming up
    pat_times.push_back(pat_s);
    exact_times.push_back(exact_s);
  }
  std::printf("  %d distinct leading-wildcard lines over a folder of %d files (%s):\n", p.lines, files,
              use == PoolUse::off ? "both on one thread" : "both with the pool");
  std::printf("    patterns    %8.1f ms  sum %d\n", median(pat_times) * 1e3, pat_sum);
  std::printf("    exact names %8.1f ms  sum %d\n", median(exact_times) * 1e3, exact_sum);
  std::printf("    ratio       %8.2f  (target <= 3)\n", median(pat_times) / median(exact_times));
}

// info run while a login scans a track file whose lookups each wait 1 ms.
void time_info_beside_slow_login(const Case &c, const std::vector<std::string> &bins) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    std::printf("  info beside a slow login: strace cannot trace here, not measured\n");
    return;
  }
  std::printf("  info while a login scans %zu names whose lookups each wait 1 ms:\n", c.host_names.size());
  for (std::size_t b = 0; b < bins.size(); ++b) {
    fresh_journal(c.dir, bins[b]);
    std::vector<double> info_times, login_times;
    // The build before holds the lock through its scan: one round of it is enough.
    for (int r = 0; r < (b == 0 ? 3 : 1); ++r) {
      const auto start = std::chrono::steady_clock::now();
      const pid_t login = fork();
      if (login == 0) {
        const std::string cmd = "cd '" + c.dir + "' && exec strace -f -o /dev/null -e inject=newfstatat,statx,stat:delay_enter=1000 '" +
                                bins[b] + "' login bench x </dev/null >/dev/null 2>&1";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
      }
      usleep(300000);  // the login is well into its scan by now
      int status = 0;
      info_times.push_back(time_program(c.dir, {bins[b], "info", "bench"}, &status));
      waitpid(login, nullptr, 0);
      login_times.push_back(seconds_since(start));
      time_program(c.dir, {bins[b], "logout", "bench", "x"}, &status);
    }
    std::printf("    %-20s info %8.1f ms (target <= 100), the login took %.0f ms\n",
                b == 0 ? "this build" : "the build before", median(info_times) * 1e3, median(login_times) * 1e3);
  }
}

// The scan alone over a small tree, for a run under strace's delays: with the
// pool, on one thread, and the stat loop.
void slow_figures(const std::string &root, int count) {
  const Case c = build_case(root, {"slow", count, count / 50, "src/d%03d", "f%06d.c", false},
                            "exact names, each lookup made to wait", 0.2);
  const Case caps = build_case(root, {"slowcaps", count, count / 50, "src/d%03d", "f%06d.c", true},
                               "capitals, each lookup made to wait", 0.2);
  for (const Case *k : {&c, &caps}) {
    std::vector<double> pool_times, one_times, stat_times;
    std::int32_t sum = 0, one_sum = 0;
    std::int64_t stat_sum = 0;
    for (int r = 0; r < rounds; ++r) {
      pool_times.push_back(time_tsfs(k->dir, &sum));
      one_times.push_back(time_tsfs(k->dir, &one_sum, {PoolUse::off}));
      stat_times.push_back(time_stat_loop(k->dir, k->host_names, &stat_sum));
    }
    const double pool_s = median(pool_times), one_s = median(one_times), stat_s = median(stat_times);
    std::printf("  %s (%zu names):\n", k->title, k->host_names.size());
    std::printf("    tsfs        %8.1f ms  sum %d\n", pool_s * 1e3, sum);
    std::printf("    one thread  %8.1f ms  sum %d\n", one_s * 1e3, one_sum);
    std::printf("    stat loop   %8.1f ms  sum %lld\n", stat_s * 1e3, static_cast<long long>(stat_sum));
    std::printf("    ratio       %8.2f  (target <= 0.2); with the pool against one thread %.2f (target <= 1.1 on one core)\n",
                pool_s / stat_s, pool_s / one_s);
  }
}

// The scan with at most 1, 2, 3 and 4 threads.
void thread_scaling(const Case &c) {
  std::printf("  %s, by threads at most:", c.title);
  for (const int threads : {1, 2, 3, 4}) {
    std::vector<double> times;
    std::int32_t sum = 0;
    for (int r = 0; r < rounds; ++r) times.push_back(time_tsfs(c.dir, &sum, {PoolUse::automatic, threads - 1}));
    std::printf("  %d: %.1f ms", threads, median(times) * 1e3);
  }
  std::printf("\n");
}

std::string make_root() {
  char tmpl[] = "/tmp/tsfs-bench-XXXXXX";
  return mkdtemp(tmpl);
}

}  // namespace

int main(int argc, char *argv[]) {
  Platform context;
  platform_set_up(context);
  // The child that the memory figure of an in-process scan is taken from.
  if (argc == 3 && std::string(argv[1]) == "--scan") {
    std::printf("%d\n", run_tsfs(argv[2]));
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--slow") {
    const std::string root = make_root();
    slow_figures(root, argc > 2 ? std::atoi(argv[2]) : 2000);
    std::filesystem::remove_all(root);
    return 0;
  }
  std::vector<std::string> bins = {TESSEDA_BIN};
  int count = 100000;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--before" && i + 1 < argc)
      bins.push_back(std::filesystem::absolute(argv[++i]).string());
    else count = std::atoi(argv[i]);
  }
  int to_launcher = -1;
  const pid_t launcher = start_launcher(&to_launcher);
  const std::string root = make_root();
  std::printf("building the trees (%d, %d and %d files) ...\n", count, count, count / 5);
  std::fflush(stdout);
  const std::vector<Case> cases = build_cases(root, count);
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  std::printf("median of %d rounds, each scan beside a stat loop over the names as written"
              " in the tree (cores usable: %d):\n", rounds, CPU_COUNT(&cores));
  for (const Case &c : cases) time_case(c);
  for (const Case &c : cases) thread_scaling(c);
  std::fflush(stdout);
  time_login_logout(cases[0], bins, 0.6);
  time_login_logout(cases[1], bins, 0.7);
  {
    const Case empty{"an empty track file", root + "/empty", {}, 0};
    time_login_logout(empty, bins, 0);
  }
  print_lock_held(cases[0], bins);
  const PatternCase patterns = build_patterns(root, count / 2, count / 5);
  time_patterns(patterns, count / 2, PoolUse::automatic);
  time_patterns(patterns, count / 2, PoolUse::off);
  {
    const Case slow = build_case(root, {"slowlogin", count / 5, count / 250, "src/d%03d", "f%06d.c", false},
                                 "exact names", 0);
    time_info_beside_slow_login(slow, bins);
  }
  std::fflush(stdout);

  if (write(to_launcher, root.data(), root.size()) < 0) std::perror("launcher");
  close(to_launcher);
  waitpid(launcher, nullptr, 0);
  std::filesystem::remove_all(root);
  return 0;
}
