// The track file scan against the plain cost of the stat calls it cannot avoid,
// and the peak memory of a scan and of a login over a large track file.
//
//   tsfs_bench [FILES]      builds a tree of FILES files (100000) under /tmp,
//                           prints the figures and removes the tree again.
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

constexpr int files_per_dir = 1000;
constexpr int rounds = 5;

struct Tree {
  std::string root;
  std::vector<std::string> host_names;  // the names as a plain stat loop takes them
};

// root/big: src/dNNN/fNNNNNN.c listed in bench.trk with DOS separators and a
// remark; root/one: a track file of one such entry, so that the same code runs
// as over the big one; root/empty: an empty track file.
Tree build_tree(int count) {
  char tmpl[] = "/tmp/tsfs-bench-XXXXXX";
  Tree t;
  t.root = mkdtemp(tmpl);
  const std::string big = t.root + "/big";
  std::filesystem::create_directories(big + "/src");
  std::filesystem::create_directories(t.root + "/empty");
  std::FILE *trk = std::fopen((big + "/bench.trk").c_str(), "w");
  std::fprintf(trk, "// the benchmark's sources\r\n");
  char dir[64], name[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(dir, sizeof dir, "src/d%03d", i / files_per_dir);
    if (i % files_per_dir == 0) mkdir((big + "/" + dir).c_str(), 0755);
    std::snprintf(name, sizeof name, "%s/f%06d.c", dir, i);
    const int fd = open((big + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      const std::string body(static_cast<std::size_t>(i % 97 + 1), 'x');
      if (write(fd, body.data(), body.size()) < 0) std::perror("write");
      close(fd);
    }
    t.host_names.emplace_back(name);
    std::string dos = name;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    std::fprintf(trk, "%s;   source %d\r\n", dos.c_str(), i);
  }
  std::fclose(trk);
  std::fclose(std::fopen((t.root + "/empty/bench.trk").c_str(), "w"));
  std::filesystem::create_directories(t.root + "/one/src");
  std::fclose(std::fopen((t.root + "/one/src/f.c").c_str(), "w"));
  std::FILE *one = std::fopen((t.root + "/one/bench.trk").c_str(), "w");
  std::fprintf(one, "src\\f.c;   source 0\r\n");
  std::fclose(one);
  return t;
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

void print_peak(const char *what, const std::string &root, const std::vector<std::string> &args) {
  std::printf("%s\n", what);
  for (const char *dir : {"big", "one", "empty"}) {
    int status = 0;
    const long kib = peak_kib(root + "/" + dir, args, &status);
    std::printf("    %-6s track file %8ld KiB (status %d)\n", dir, kib, status);
  }
}

// The peak figures. A child's ru_maxrss also counts the memory of the process it
// was forked from, so they are taken by a launcher forked while the benchmark was
// still small, not by the benchmark that holds the tree's names.
void measure_memory(const std::string &root, const std::string &self) {
  std::printf("peak memory (ru_maxrss of a child process):\n");
  print_peak("  in-process tsfs", root, {self, "--scan", "."});
  const std::string bin = TESSEDA_BIN;
  int status = 0;
  for (const char *dir : {"/big", "/one", "/empty"})
    peak_kib(root + dir, {bin, "create", "bench"}, &status);
  std::printf("  (tesseda create: status %d)\n", status);
  print_peak("  tesseda login bench x", root, {bin, "login", "bench", "x"});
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
  std::printf("building %d files ...\n", count);
  const Tree t = build_tree(count);
  const std::string big = t.root + "/big";

  std::int32_t tsfs_sum = 0;
  std::int64_t stat_sum = 0;
  time_tsfs(big, &tsfs_sum);  // both then run over a warm cache
  std::vector<double> tsfs_times, stat_times;
  for (int r = 0; r < rounds; ++r) {
    tsfs_times.push_back(time_tsfs(big, &tsfs_sum));
    stat_times.push_back(time_stat_loop(big, t.host_names, &stat_sum));
  }
  std::sort(tsfs_times.begin(), tsfs_times.end());
  std::sort(stat_times.begin(), stat_times.end());
  const double tsfs_s = tsfs_times[rounds / 2], stat_s = stat_times[rounds / 2];
  std::printf("median of %d rounds over %d names:\n", rounds, count);
  std::printf("  tsfs        %8.1f ms  (%.0f ns a name)  sum %d\n", tsfs_s * 1e3,
              tsfs_s * 1e9 / count, tsfs_sum);
  std::printf("  stat loop   %8.1f ms  (%.0f ns a name)  sum %lld\n", stat_s * 1e3,
              stat_s * 1e9 / count, static_cast<long long>(stat_sum));
  std::printf("  ratio       %8.2f  (target <= 1.2)\n", tsfs_s / stat_s);
  std::fflush(stdout);

  if (write(to_launcher, t.root.data(), t.root.size()) < 0) std::perror("launcher");
  close(to_launcher);
  waitpid(launcher, nullptr, 0);
  std::filesystem::remove_all(t.root);
  return 0;
}
