#include "platform/fatal_signal_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace {

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A run with the console's signal handling, ended by SIGTERM while a file is
// named: the file is gone, and the run still ends by the signal.
int run_ended_by_sigterm(const std::string &path, bool keep) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    console_start();  // standard output no terminal: headless
    FileToRemove &named = journal_files().at_fatal_signal;  // where the handler looks
    if (!remove_at_fatal_signal(named, path.c_str())) _exit(3);
    if (keep) keep_at_fatal_signal(named);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(FatalSignalCleanup, NamedFileIsRemovedWhenASignalEndsTheRun) {
  TempDir dir;
  const std::string path = dir / "half-written";
  for (bool keep : {false, true}) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const int status = run_ended_by_sigterm(path, keep);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(exists(path), keep) << "kept: " << keep;
    unlink(path.c_str());
  }
  FileToRemove named;
  EXPECT_FALSE(remove_at_fatal_signal(named, std::string(5000, 'x').c_str()));
  EXPECT_EQ(named.named, 0);
}

}  // namespace
