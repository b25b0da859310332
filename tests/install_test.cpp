// The installed tree (the program, its manual, its completions and its licence,
// and nothing else), the manual's roff, and what each shell's completion offers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string source_dir = TESSEDA_SOURCE_DIR;

// Runs one command line through /bin/sh, its standard error with its output.
ShellResult shell(const std::string &command) { return run_shell(command + " 2>&1"); }

// A plain install is upstream's: zsh's site-functions, the licence as it is, and no
// file of the package's own (its copyright file, changelog, lintian overrides).
TEST(Install, PutsProgramManualCompletionsAndLicenceInPlaceAndNothingElse) {
  TempDir prefix;
  ShellResult install = shell(shell_quoted(TESSEDA_CMAKE) + " --install " + shell_quoted(TESSEDA_BUILD_DIR) +
                        " --prefix " + shell_quoted(prefix.path));
  ASSERT_EQ(install.status, 0) << install.out;

  EXPECT_EQ(files_under(prefix.path), (std::set<std::string>{
                           "bin/tesseda", "share/man/man1/tesseda.1.gz",
                           "share/bash-completion/completions/tesseda",
                           "share/zsh/site-functions/_tesseda",
                           "share/fish/vendor_completions.d/tesseda.fish",
                           "share/doc/tesseda/LICENSE"}));

  const std::string program = prefix / "bin/tesseda";
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ShellResult manual = run_shell("gzip -dc " + shell_quoted(prefix / "share/man/man1/tesseda.1.gz"));
  EXPECT_EQ(manual.status, 0);
  EXPECT_EQ(manual.out, read_file(source_dir + "/man/tesseda.1"));
  EXPECT_EQ(read_file(prefix / "share/bash-completion/completions/tesseda"),
            read_file(source_dir + "/completion/tesseda.bash"));
  EXPECT_EQ(read_file(prefix / "share/doc/tesseda/LICENSE"), read_file(source_dir + "/LICENSE"));
  EXPECT_EQ(read_file(prefix / "share/zsh/site-functions/_tesseda"),
            read_file(source_dir + "/completion/_tesseda"));
  EXPECT_EQ(read_file(prefix / "share/fish/vendor_completions.d/tesseda.fish"),
            read_file(source_dir + "/completion/tesseda.fish"));

  // The installed program runs by itself: without arguments it shows the usage.
  EXPECT_EQ(shell(shell_quoted(program) + " </dev/null").status, 0);
}

TEST(Manual, RoffIsCleanForPrintAndTerminal) {
  if (!tool_installed("groff")) GTEST_SKIP() << "groff is not installed";
  // The default device has no box characters and the terminal device has; both
  // must format without a single warning.
  for (std::string device : {"", "-Tutf8"}) {
    ShellResult r = shell("groff -man -ww -z " + device + " " + shell_quoted(source_dir + "/man/tesseda.1"));
    EXPECT_EQ(r.status, 0) << device;
    EXPECT_EQ(r.out, "") << device;
  }
}

// The lines of a completion's output, one offered word each, sorted.
std::vector<std::string> offered_words(const ShellResult &r) {
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> words = text_lines(r.out);
  std::sort(words.begin(), words.end());
  return words;
}

// Each completer gets the words typed after "tesseda", the last one being
// completed, in a folder and with a home folder, and gives what the shell offers
// for it: the words as they would stand on the line, unquoted.
std::vector<std::string> bash_offers(const std::string &dir, const std::string &home,
                                     const std::vector<std::string> &words) {
  // Readline, told that the words are file names, marks a folder with its "/".
  const std::string script =
      "source " + shell_quoted(source_dir + "/completion/tesseda.bash") + " || exit 3\n"
      "reg=$(complete -p tesseda) || exit 4\n"
      "fn=${reg#*-F }; fn=${fn%% *}\n"
      "COMP_WORDS=(tesseda \"$@\"); COMP_CWORD=$#\n"
      "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
      "\"$fn\" tesseda \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "for w in \"${COMPREPLY[@]}\"; do\n"
      "  path=$w; [[ $path == '~/'* ]] && path=$HOME/${path#\\~/}\n"
      "  [[ -d $path ]] && w+=/\n"
      "  printf '%s\\n' \"$w\"\n"
      "done\n";
  return offered_words(shell("cd " + shell_quoted(dir) + " && HOME=" + shell_quoted(home) +
                             " bash --norc --noprofile -c " + shell_quoted(script) + " bash" +
                             shell_words(words)));
}

// An interactive zsh on a pseudo-terminal, with the completion system loaded from
// our folder, gets the line and a Tab; every word that a completion function adds
// and that fits what was typed is noted, with the typed prefix that stays before
// it and the suffix that follows it.
std::vector<std::string> zsh_offers(const std::string &dir, const std::string &home,
                                    const std::vector<std::string> &words) {
  const std::string script = R"(
zmodload zsh/zpty || exit 3
out=$PWD/.offered
line="tesseda ${(j: :)@}"
[[ $# -gt 0 && -z ${@[-1]} ]] && line+=" "
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=(${(q)COMPLETION_DIR} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "compadd() { local -a hits; local -A o; builtin compadd -O hits \"\$@\"; zparseopts -E -A o S:; (( \$#hits )) && print -rl -- \${(Q)IPREFIX}\${^hits}\$o[-S] >>${(q)out}; builtin compadd \"\$@\"; }"
# Tab completes, then says so: the next keys wait until it has, for keys that
# arrive during a completion cut it short.
zpty -w z "tab-then-say() { zle complete-word; zle -M TAB''DONE; }; zle -N tab-then-say"
zpty -w z "bindkey '^I' tab-then-say; print REA''DY"
zpty -r z reply '*READY*' || exit 4
zpty -w -n z "$line"$'\t'
zpty -r z reply '*TABDONE*' || exit 6
zpty -w z $'\C-u'"print DO''NE"
zpty -r z reply '*DONE*' || exit 5
zpty -d z
[[ -f $out ]] && sort -u $out && rm $out
exit 0
)";
  return offered_words(shell("cd " + shell_quoted(dir) + " && HOME=" + shell_quoted(home) +
                             " COMPLETION_DIR=" + shell_quoted(source_dir + "/completion") +
                             " timeout 20 zsh -f -c " + shell_quoted(script) + " zsh" + shell_words(words)));
}

std::vector<std::string> fish_offers(const std::string &dir, const std::string &home,
                                     const std::vector<std::string> &words) {
  std::string line = "tesseda";
  for (const std::string &w : words) line += " " + w;
  const std::string script = "source " + shell_quoted(source_dir + "/completion/tesseda.fish") +
                             "; or exit 3; complete -C " + shell_quoted(line);
  return offered_words(shell("cd " + shell_quoted(dir) + " && HOME=" + shell_quoted(home) +
                             " fish --no-config -c " + shell_quoted(script)));
}

using Completer = std::vector<std::string> (*)(const std::string &, const std::string &,
                                               const std::vector<std::string> &);

constexpr int many_journals = 3000;

// The same offers from every shell, in a folder of journals, folders and other
// files, and a home folder.
void expect_offers(Completer offers) {
  TempDir dir, home;
  for (const char *name : {"proj.td", "Alpha.TD", "notes.txt", "proj.trk", "a.b.td", ".td", "[a].td"})
    write_file(dir / name, "");
  fs::create_directory(dir / "folder.td");  // a folder, whatever its name says
  fs::create_directories(dir / "sub/deeper");
  write_file(dir / "sub/other.td", "");
  fs::create_directory(dir / "my dir");
  write_file(dir / "my dir/it's.td", "");
  // A name that no line can hold as one word is not offered.
  fs::create_directory(dir / "odd\nname");
  write_file(dir / "odd\nname/x.td", "");
  fs::create_directory(dir / "many");
  for (int i = 0; i < many_journals; ++i) write_file(dir / ("many/n" + std::to_string(i) + ".td"), "");
  fs::create_directories(home / "work");
  fs::create_directories(home / ".journals");
  write_file(home / "diary.td", "");
  write_file(home / ".journals/p.td", "");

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
      {{"info", ""}, {"Alpha", "[a]", "folder.td/", "many/", "my dir/", "proj", "sub/"}},
      {{"login", "p"}, {"proj"}},
      {{"info", "z"}, {}},
      {{"info", "\\["}, {"[a]"}},
      // Into folders, relative, quoted in each way, and from the home folder.
      {{"info", "s"}, {"sub/"}},
      {{"info", "sub/"}, {"sub/deeper/", "sub/other"}},
      {{"info", "sub/o"}, {"sub/other"}},
      {{"info", "sub/deeper/"}, {}},
      {{"info", "my\\ dir/"}, {"my dir/it's"}},
      {{"info", "\"my dir/i"}, {"my dir/it's"}},
      {{"info", "'my"}, {"my dir/"}},
      {{"info", "~/"}, {"~/diary", "~/work/"}},
      {{"info", "~/.j"}, {"~/.journals/"}},
      {{"info", "~/.journals/"}, {"~/.journals/p"}},
      {{"info", "nowhere/"}, {}},
      {{"info", "many/n2999"}, {"many/n2999"}},
      // The user's name words are not completed.
      {{"login", "proj", ""}, {}},
  };
  for (const Case &c : cases) {
    std::string typed;
    for (const std::string &w : c.words) typed += "[" + w + "]";
    EXPECT_EQ(offers(dir.path, home.path, c.words), c.offered) << typed;
  }

  // A folder that cannot be read offers nothing, and says nothing.
  if (geteuid() == 0) {
    skip_part("root reads every folder", "completion in an unreadable folder");
    return;
  }
  fs::create_directory(dir / "locked");
  write_file(dir / "locked/j.td", "");
  chmod((dir / "locked").c_str(), 0);
  EXPECT_EQ(offers(dir.path, home.path, {"info", "locked/"}), std::vector<std::string>{});
  chmod((dir / "locked").c_str(), 0700);
}

TEST(Completion, BashOffersCommandWordsThenJournalsByLogName) {
  if (!tool_installed("bash")) GTEST_SKIP() << "bash is not installed";
  expect_offers(bash_offers);
}

TEST(Completion, ZshOffersCommandWordsThenJournalsByLogName) {
  if (!tool_installed("zsh")) GTEST_SKIP() << "zsh is not installed";
  expect_offers(zsh_offers);
}

TEST(Completion, FishOffersCommandWordsThenJournalsByLogName) {
  if (!tool_installed("fish")) GTEST_SKIP() << "fish is not installed";
  expect_offers(fish_offers);
}

}  // namespace
