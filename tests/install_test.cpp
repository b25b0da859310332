// The installed tree (the program, its manual and its bash completion, and
// nothing else), the manual's roff, and what the completion offers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string source_dir = TESSEDA_SOURCE_DIR;

// Runs one command line through /bin/sh, its standard error with its output.
ShellResult shell(const std::string &command) { return run_shell(command + " 2>&1"); }

bool have(const std::string &tool) {
  return shell("command -v " + tool + " >/dev/null").status == 0;
}

TEST(Install, PutsProgramManualAndCompletionInPlaceAndNothingElse) {
  TempDir prefix;
  ShellResult install = shell(shell_quoted(TESSEDA_CMAKE) + " --install " + shell_quoted(TESSEDA_BUILD_DIR) +
                        " --prefix " + shell_quoted(prefix.path));
  ASSERT_EQ(install.status, 0) << install.out;

  std::set<std::string> installed;
  for (const auto &entry : fs::recursive_directory_iterator(prefix.path))
    if (!entry.is_directory()) installed.insert(fs::relative(entry.path(), prefix.path).string());
  EXPECT_EQ(installed, (std::set<std::string>{"bin/tesseda", "share/man/man1/tesseda.1",
                                              "share/bash-completion/completions/tesseda"}));

  const std::string program = prefix / "bin/tesseda";
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(read_file(prefix / "share/man/man1/tesseda.1"), read_file(source_dir + "/man/tesseda.1"));
  EXPECT_EQ(read_file(prefix / "share/bash-completion/completions/tesseda"),
            read_file(source_dir + "/completion/tesseda.bash"));

  // The installed program runs by itself: without arguments it shows the usage.
  EXPECT_EQ(shell(shell_quoted(program) + " </dev/null").status, 0);
}

TEST(Manual, RoffIsCleanForPrintAndTerminal) {
  if (!have("groff")) GTEST_SKIP() << "groff is not installed";
  // The default device has no box characters and the terminal device has; both
  // must format without a single warning.
  for (std::string device : {"", "-Tutf8"}) {
    ShellResult r = shell("groff -man -ww -z " + device + " " + shell_quoted(source_dir + "/man/tesseda.1"));
    EXPECT_EQ(r.status, 0) << device;
    EXPECT_EQ(r.out, "") << device;
  }
}

// What the completion offers for the words typed, the last one being completed.
std::vector<std::string> complete_in(const std::string &dir, const std::vector<std::string> &words) {
  const std::string script =
      "source " + shell_quoted(source_dir + "/completion/tesseda.bash") + " || exit 3\n"
      "reg=$(complete -p tesseda) || exit 4\n"
      "fn=${reg#*-F }; fn=${fn%% *}\n"
      "COMP_WORDS=(tesseda \"$@\"); COMP_CWORD=$#\n"
      "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
      "\"$fn\" tesseda \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done | sort\n";
  std::string command = "cd " + shell_quoted(dir) + " && bash --norc --noprofile -c " + shell_quoted(script) + " bash";
  command += shell_words(words);
  ShellResult r = shell(command);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> offered;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
    offered.push_back(r.out.substr(start, nl - start));
  return offered;
}

TEST(Completion, OffersCommandWordsThenJournalsByLogName) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  for (const char *name : {"proj.td", "Alpha.TD", "notes.txt", "proj.trk", "a.b.td", ".td"})
    write_file(dir / name, "");
  fs::create_directory(dir / "folder.td");  // not a journal: only regular files are

  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  const std::vector<Case> cases = {
      {{""}, {"create", "info", "login", "logout"}},
      {{"lo"}, {"login", "logout"}},
      {{"c"}, {"create"}},
      {{"x"}, {}},
      // A name with a dot of its own cannot be reached: its log name ends there.
      {{"info", ""}, {"Alpha", "proj"}},
      {{"login", "p"}, {"proj"}},
      {{"info", "z"}, {}},
      // The user's name words are not completed.
      {{"login", "proj", ""}, {}},
  };
  for (const Case &c : cases) {
    std::string typed;
    for (const std::string &w : c.words) typed += "[" + w + "]";
    EXPECT_EQ(complete_in(dir.path, c.words), c.offered) << typed;
  }
}

}  // namespace
