// The track file scan against the plain cost of the stat calls it cannot avoid,
// over names as written and over names in capitals, and the peak memory of a
// scan and of a login over a large track file.
//
//   tsfs_bench [FILES]      builds trees of FILES files (100000) under /tmp,
//                           prints the figures and removes the trees again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tesseda/tesseda.h"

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

std::int32_t run_tsfs(const std::string &dir) {
  if (chdir(dir.c_str()) != 0) return -1;
  reset_globals();
  file.track = 1;
  file.track_name = "bench.trk";
  return tsfs();
}

double time_tsfs(const std::string &dir, std::int32_t *sum) {
  const auto start = std::chrono::steady_clock::now();
  *sum = run_tsfs(dir);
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

// The scan against the stat loop over the same files, on a warm cache.
void time_case(const Case &c) {
  std::int32_t tsfs_sum = 0;
  std::int64_t stat_sum = 0;
  time_tsfs(c.dir, &tsfs_sum);
  std::vector<double> tsfs_times, stat_times, listing_times;
  for (int r = 0; r < rounds; ++r) {
    tsfs_times.push_back(time_tsfs(c.dir, &tsfs_sum));
    stat_times.push_back(time_stat_loop(c.dir, c.host_names, &stat_sum));
    listing_times.push_back(time_listings(c.dir, c.host_names));
  }
  const double tsfs_s = median(tsfs_times), stat_s = median(stat_times);
  const double listing_s = median(listing_times);
  const double n = static_cast<double>(c.host_names.size());
  std::printf("  %s (%zu names):\n", c.title, c.host_names.size());
  std::printf("    tsfs        %8.1f ms  (%.0f ns a name)  sum %d\n", tsfs_s * 1e3,
              tsfs_s * 1e9 / n, tsfs_sum);
  std::printf("    stat loop   %8.1f ms  (%.0f ns a name)  sum %lld\n", stat_s * 1e3,
              stat_s * 1e9 / n, static_cast<long long>(stat_sum));
  std::printf("    listings    %8.1f ms  (each folder of the names read once: %.2f of the stat loop)\n",
              listing_s * 1e3, listing_s / stat_s);
  std::printf("    ratio       %8.2f  (target <= %.1f)\n", tsfs_s / stat_s, c.target);
}

// Runs the command in dir with standard input and output on /dev/null and
// gives its exit status and its peak resident set in KiB.
long peak_kib(const std::string &dir, const std::vector<std::string> &args, int *status) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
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

}  // namespace

int main(int argc, char *argv[]) {
  // The child that the memory figure of an in-process scan is taken from.
  if (argc == 3 && std::string(argv[1]) == "--scan") {
    std::printf("%d\n", run_tsfs(argv[2]));
    return 0;
  }
  int to_launcher = -1;
  const pid_t launcher = start_launcher(&to_launcher);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  char tmpl[] = "/tmp/tsfs-bench-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  std::printf("building the trees (%d, %d and %d files) ...\n", count, count, count / 5);
  std::fflush(stdout);
  const std::vector<Case> cases = build_cases(root, count);
  std::printf("median of %d rounds, each scan beside a stat loop over the names as written"
              " in the tree:\n", rounds);
  for (const Case &c : cases) time_case(c);
  std::fflush(stdout);

  if (write(to_launcher, root.data(), root.size()) < 0) std::perror("launcher");
  close(to_launcher);
  waitpid(launcher, nullptr, 0);
  std::filesystem::remove_all(root);
  return 0;
}
