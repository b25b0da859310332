// The README as a newcomer follows it: its set-up on the first screen, and its
// short session typed as written in an empty folder, giving the panel and the
// text log that the README shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/readme.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

const std::string source_dir = TESSEDA_SOURCE_DIR;
constexpr size_t first_screen_rows = 24;

// The lines of a text with its carriage returns dropped, leading and trailing
// empty lines cut.
std::vector<std::string> trimmed_lines(std::string text) {
  std::erase(text, '\r');
  std::vector<std::string> lines = text_lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

TEST(Readme, FirstScreenHasTheTwoSetUpCommandsAndPutsTheProgramOnThePath) {
  const std::vector<std::vector<std::string>> blocks = code_blocks(readme_section("Set-up"));
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], std::vector<std::string>{"./scripts/demo"});
  EXPECT_EQ(blocks[1], std::vector<std::string>{"./scripts/test"});
  std::string first_screen;
  const std::vector<std::string> readme = text_lines(read_file(source_dir + "/README.md"));
  for (size_t i = 0; i < readme.size() && i < first_screen_rows; ++i) first_screen += readme[i] + "\n";
  for (const char *needed : {"./scripts/demo", "./scripts/test", "build/tesseda", "export PATH=\"$PWD/build:$PATH\""})
    EXPECT_NE(first_screen.find(needed), std::string::npos) << needed;
  // The CI runs the test command and nothing else.
  EXPECT_NE(read_file(source_dir + "/.ci/run").find("exec ./scripts/test\n"), std::string::npos);
}

TEST(Readme, ShortSessionRunsAsWrittenAndGivesThePanelAndTextLogShown) {
#ifdef TESSEDA_ASAN_RUNTIME
  GTEST_SKIP() << "the session's shell would carry the sanitizer runtime; the plain builds run it";
#endif
  SKIP_WHEN(fake_time_missing());
  if (!tool_installed("faketime")) GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  const std::vector<std::string> text = readme_section("A short session");
  const std::vector<std::vector<std::string>> blocks = code_blocks(text);
  ASSERT_EQ(blocks.size(), 3u) << "the session, the info panel and the text log";
  const std::vector<std::string> &session = blocks[0];
  // The shell that the README says the session was typed in: "`faketime ... sh`".
  std::string prose;
  for (const std::string &line : text) prose += line + " ";
  const size_t shell_at = prose.find("`faketime ");
  ASSERT_NE(shell_at, std::string::npos) << "the README names no clock for the session";
  const std::string session_shell = prose.substr(shell_at + 1, prose.find('`', shell_at + 1) - shell_at - 1);
  ASSERT_EQ(session_shell.substr(session_shell.size() - 3), " sh") << session_shell;

  TempDir dir;
  // The built program first on the PATH.
  const std::string env = "PATH=" + shell_quoted(std::filesystem::path(TESSEDA_BIN).parent_path().string()) +
                          ":\"$PATH\" TZ=UTC ";
  std::string info_output;
  for (const std::string &line : session) {
    ASSERT_EQ(line.rfind("$ ", 0), 0u) << line;
    const std::string command = line.substr(2);
    const std::string shell_line = "cd " + shell_quoted(dir.path) + " && " + env + session_shell +
                                   " -c " + shell_quoted(command) + " </dev/null 2>&1";
    ShellResult r = run_shell(shell_line);
    // The faketime wrapper names its semaphore after its own process number; one
    // that a wrapper killed earlier on this machine left behind stops a new wrapper
    // that drew the same number. Another number is drawn by running it again.
    for (int tries = 0; r.status != 0 && r.out.find("sem_open: File exists") != std::string::npos &&
                        tries < 5;
         ++tries)
      r = run_shell(shell_line);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.out;
    if (command == "tesseda info proj") info_output = r.out;
  }
  ASSERT_FALSE(info_output.empty()) << "the session ends with info";

  EXPECT_EQ(trimmed_lines(info_output), blocks[1]);
  const std::string sizes = "Total source file sizes -> ";
  const size_t at = info_output.find(sizes);
  ASSERT_NE(at, std::string::npos) << info_output;
  EXPECT_GT(std::stol(info_output.substr(at + sizes.size())), 0) << "the track file names no file";
  EXPECT_EQ(trimmed_lines(read_file(dir / "proj.log")), blocks[2]);
}

}  // namespace
