// The installed tree (the program, its manual, its completions and its licence,
// and nothing else), the manual's roff, and what each shell's completion offers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/readme.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/skip.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string source_dir = TESSEDA_SOURCE_DIR;

// Runs one command line through /bin/sh, its standard error with its output.
ShellResult shell(const std::string &command) { return run_shell(command + " 2>&1"); }

// A plain install is upstream's: zsh's site-functions, the licence as it is, and no
// file of the package's own (its copyright file, changelog, lintian overrides).
const std::set<std::string> installed_tree = {
    "bin/tesseda", "share/man/man1/tesseda.1.gz", "share/bash-completion/completions/tesseda",
    "share/zsh/site-functions/_tesseda", "share/fish/vendor_completions.d/tesseda.fish",
    "share/doc/tesseda/LICENSE"};

// Installs the tests' own build under a prefix; gives the install's status and output.
ShellResult install_build(const std::string &prefix) {
  return shell(shell_quoted(TESSEDA_CMAKE) + " --install " + shell_quoted(TESSEDA_BUILD_DIR) +
               " --prefix " + shell_quoted(prefix));
}

TEST(Install, PutsProgramManualCompletionsAndLicenceInPlaceAndNothingElse) {
  TempDir dir;
  const std::string prefix = dir / "a prefix";
  ShellResult install = install_build(prefix);
  ASSERT_EQ(install.status, 0) << install.out;
  EXPECT_EQ(files_under(prefix), installed_tree);

  const std::string program = prefix + "/bin/tesseda";
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ShellResult manual = run_shell("gzip -dc " + shell_quoted(prefix + "/share/man/man1/tesseda.1.gz"));
  EXPECT_EQ(manual.status, 0);
  EXPECT_EQ(manual.out, read_file(source_dir + "/man/tesseda.1"));
  EXPECT_EQ(read_file(prefix + "/share/bash-completion/completions/tesseda"),
            read_file(source_dir + "/completion/tesseda.bash"));
  EXPECT_EQ(read_file(prefix + "/share/doc/tesseda/LICENSE"), read_file(source_dir + "/LICENSE"));
  EXPECT_EQ(read_file(prefix + "/share/zsh/site-functions/_tesseda"),
            read_file(source_dir + "/completion/_tesseda"));
  EXPECT_EQ(read_file(prefix + "/share/fish/vendor_completions.d/tesseda.fish"),
            read_file(source_dir + "/completion/tesseda.fish"));

  // The installed program runs by itself: without arguments it shows the usage.
  EXPECT_EQ(shell(shell_quoted(program) + " </dev/null").status, 0);
}

// The words that run a command as an ordinary user: nobody's, when the tests run
// as root, else the tests' own; "" and a reason when there is none.
std::string as_ordinary_user(std::string &why_not) {
  if (geteuid() != 0) return "";
  const int uid = unprivileged_uid();
  if (uid < 0) why_not = "no unprivileged user (nobody) to run as";
  return as_user_words(uid);
}

// The README's steps as a newcomer takes them, in a fresh copy of the tree, as an
// ordinary user: ./scripts/demo builds the program, and the README's install
// command then installs it under a home folder whose path holds blanks. An install
// that cannot be completed (a prefix the user cannot write to, a file the build has
// not made) stops before it copies anything, and says why.
TEST(Install, FollowsTheDemoAsAnOrdinaryUserAndStopsWholeWhereItCannotFinish) {
#ifdef TESSEDA_ASAN_RUNTIME
  GTEST_SKIP() << "the demo makes a plain build of its own, run by the plain builds' tests";
#endif
  SKIP_WHEN(source_tarball_missing());
  std::string why_not;
  const std::string as_user = as_ordinary_user(why_not);
  SKIP_WHEN(why_not);
  const std::vector<std::string> install = readme_block("Manual and install", "cmake --install ");
  ASSERT_EQ(install.size(), 1u) << "the README's install command";

  TempDir work;
  chmod(work.path.c_str(), 0755);
  const std::string tree = work / "tesseda", home = work / "home of ada", tmp = work / "tmp";
  std::string log;
  ASSERT_TRUE(unpack_source_tarball(tree, "022", log)) << log;
  fs::create_directory(home);
  fs::create_directory(tmp);
  if (geteuid() == 0) {
    const std::string id = std::to_string(unprivileged_uid());
    ASSERT_EQ(shell("chown -R " + id + ":" + id + " " + shell_quoted(tree) + " " + shell_quoted(home) + " " +
                    shell_quoted(tmp)).status, 0);
  }
  // A command line run as the user, in the tree, with cmake on the PATH.
  const std::string cmake_dir = fs::path(TESSEDA_CMAKE).parent_path();
  auto run_in_tree = [&](const std::string &line) {
    return shell("cd " + shell_quoted(tree) + " && " + as_user + "env HOME=" + shell_quoted(home) +
                 " TMPDIR=" + shell_quoted(tmp) + " PATH=" + shell_quoted(cmake_dir) + ":\"$PATH\" sh -c " +
                 shell_quoted(line) + " </dev/null");
  };

  const ShellResult demo = run_in_tree("./scripts/demo");
  ASSERT_EQ(demo.status, 0) << demo.out;
  const ShellResult installed = run_in_tree(install[0]);
  ASSERT_EQ(installed.status, 0) << installed.out;
  EXPECT_EQ(files_under(home + "/.local"), installed_tree);
  EXPECT_EQ(shell(shell_quoted(home + "/.local/bin/tesseda") + " </dev/null").status, 0);

  // A prefix that the user cannot write to.
  const std::string locked = work / "read-only prefix";
  fs::create_directory(locked);
  chmod(locked.c_str(), 0555);
  // The refusal names the trouble, and the path on a line of its own below.
  auto expect_refused = [&](const ShellResult &r, const std::string &trouble, const std::string &path) {
    EXPECT_NE(r.status, 0) << r.out;
    const size_t at = r.out.find(trouble);
    EXPECT_NE(r.out.find("Nothing was installed"), std::string::npos) << r.out;
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" " + path + "\n", at), std::string::npos) << r.out;
  };
  const std::string into_locked = "cmake --install build --prefix " + shell_quoted(locked);
  expect_refused(run_in_tree(into_locked), "Cannot be written:", locked);
  EXPECT_EQ(names_in(locked), std::set<std::string>{});
  // And for root, whom no mode stops: the same folder mounted read-only.
  if (geteuid() == 0) {
    const std::string mounted = "unshare -m sh -c 'mount --bind -o ro \"$0\" \"$0\" && cd \"$1\" && shift && exec \"$@\"' " +
                                shell_quoted(locked) + " " + shell_quoted(tree) + " ";
    if (shell(mounted + "true").status != 0) {
      skip_part("no read-only mount can be made here (unshare -m)", "the install as root to a read-only mount");
    } else {
      expect_refused(shell(mounted + shell_quoted(TESSEDA_CMAKE) + " --install build --prefix " +
                           shell_quoted(locked)), "Cannot be written:", locked);
      EXPECT_EQ(names_in(locked), std::set<std::string>{});
    }
  }
  chmod(locked.c_str(), 0755);

  // A build folder where a file to install was never made.
  fs::remove(tree + "/build/tesseda.1.gz");
  const std::string fresh = home + "/new prefix";
  const ShellResult unbuilt = run_in_tree("cmake --install build --prefix " + shell_quoted(fresh));
  expect_refused(unbuilt, "The build has not made:", tree + "/build/tesseda.1.gz");
  EXPECT_EQ(unbuilt.out.find("Cannot be written"), std::string::npos) << unbuilt.out;
  EXPECT_FALSE(fs::exists(fresh));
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

// Where a shell takes the completion from: the source tree's file, loaded by hand,
// or an install that the shell finds through its own start files in the home
// folder, nothing else set up.
enum class Loaded { from_source, by_set_up };

// The environment of a shell started by its set-up: none of the user's own
// folders from the tests' environment.
const std::string set_up_env = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DATA_DIRS -u ZDOTDIR ";

// A bash that reads ~/.bashrc, as one started in a terminal, running the words
// given; without a terminal it says that it has no job control, and so its
// standard error is left out.
std::string interactive_bash(const std::string &words) {
  return "{ " + set_up_env + "bash -i +m -c " + words + " 2>/dev/null; }";
}

// Each completer gets the words typed after "tesseda", the last one being
// completed, in a folder and with a home folder, and gives what the shell offers
// for it: the words as they would stand on the line, unquoted.
std::vector<std::string> bash_offers(const std::string &dir, const std::string &home,
                                     const std::vector<std::string> &words, Loaded loaded) {
  // A Tab after a command with no completion of its own runs bash-completion's
  // loader, which finds the command's file and loads it.
  const std::string load =
      loaded == Loaded::from_source
          ? "source " + shell_quoted(source_dir + "/completion/tesseda.bash") + " || exit 3\n"
          : "loader=$(complete -p -D) || exit 7\nloader=${loader#*-F }; \"${loader%% *}\" tesseda '' tesseda\n";
  // Readline, told that the words are file names, marks a folder with its "/".
  const std::string script =
      load +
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
  const std::string run = shell_quoted(script) + " bash" + shell_words(words) + " </dev/null";
  return offered_words(shell("cd " + shell_quoted(dir) + " && export HOME=" + shell_quoted(home) + " && " +
                             (loaded == Loaded::from_source ? "bash --norc --noprofile -c " + run
                                                            : interactive_bash(run))));
}

// An interactive zsh on a pseudo-terminal, with the completion system loaded from
// our folder (or by its own start files), gets the line and a Tab; every word that
// a completion function adds and that fits what was typed is noted, with the typed
// prefix that stays before it and the suffix that follows it.
std::vector<std::string> zsh_offers(const std::string &dir, const std::string &home,
                                    const std::vector<std::string> &words, Loaded loaded) {
  const std::string script = R"(
zmodload zsh/zpty || exit 3
out=$PWD/.offered
line="tesseda ${(j: :)@}"
[[ $# -gt 0 && -z ${@[-1]} ]] && line+=" "
if [[ -n $COMPLETION_DIR ]]; then
  zpty z zsh -f -i
  zpty -w z "PS1=''; fpath=(${(q)COMPLETION_DIR} \$fpath); autoload -U compinit; compinit -u -D"
else
  zpty z zsh -i
  zpty -w z "PS1=''; RPS1=''"
fi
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
  const std::string completion_dir = loaded == Loaded::from_source ? source_dir + "/completion" : "";
  return offered_words(shell("cd " + shell_quoted(dir) + " && HOME=" + shell_quoted(home) +
                             " COMPLETION_DIR=" + shell_quoted(completion_dir) + " " + set_up_env +
                             "timeout 20 zsh -f -c " + shell_quoted(script) + " zsh" + shell_words(words)));
}

std::vector<std::string> fish_offers(const std::string &dir, const std::string &home,
                                     const std::vector<std::string> &words, Loaded loaded) {
  std::string line = "tesseda";
  for (const std::string &w : words) line += " " + w;
  const std::string fish =
      loaded == Loaded::from_source
          ? "fish --no-config -c " + shell_quoted("source " + shell_quoted(source_dir + "/completion/tesseda.fish") +
                                                  "; or exit 3; complete -C " + shell_quoted(line))
          : set_up_env + "fish -c " + shell_quoted("complete -C " + shell_quoted(line));
  return offered_words(shell("cd " + shell_quoted(dir) + " && HOME=" + shell_quoted(home) + " " + fish));
}

using Completer = std::vector<std::string> (*)(const std::string &, const std::string &,
                                               const std::vector<std::string> &, Loaded);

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
    EXPECT_EQ(offers(dir.path, home.path, c.words, Loaded::from_source), c.offered) << typed;
  }

  // A folder that cannot be read offers nothing, and says nothing.
  if (geteuid() == 0) {
    skip_part("root reads every folder", "completion in an unreadable folder");
    return;
  }
  fs::create_directory(dir / "locked");
  write_file(dir / "locked/j.td", "");
  chmod((dir / "locked").c_str(), 0);
  EXPECT_EQ(offers(dir.path, home.path, {"info", "locked/"}, Loaded::from_source), std::vector<std::string>{});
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

// The README's set-up of each shell for a per-user install: its start files (a
// "# ~/FILE" line) and the lines that go at the end of each.
std::map<std::string, std::string> readme_start_files(const std::vector<std::string> &block) {
  std::map<std::string, std::string> files;
  std::string file;
  for (const std::string &line : block) {
    if (line.rfind("# ~/", 0) == 0) file = line.substr(4);
    else if (!file.empty()) files[file] += line + "\n";
  }
  return files;
}

// The lines of the manual's example under a section heading, its roff escapes
// taken out.
std::vector<std::string> manual_example(const std::string &heading) {
  std::string section_line = ".SH ";
  section_line += heading;
  std::vector<std::string> lines;
  bool in_section = false, in_example = false;
  for (const std::string &line : text_lines(read_file(source_dir + "/man/tesseda.1"))) {
    if (line.rfind(".SH ", 0) == 0) in_section = line == section_line;
    if (!in_section) continue;
    if (line == ".EX") in_example = true;
    else if (line == ".EE") return lines;
    else if (in_example) {
      std::string plain;  // "\-" is a minus sign
      for (size_t i = 0; i < line.size(); ++i) plain += line[i] == '\\' && line.substr(i + 1, 1) == "-" ? line[++i] : line[i];
      lines.push_back(plain);
    }
  }
  return lines;
}

// A per-user install is complete in each shell with the README's set-up alone: a
// fresh home folder with the system's start files for a new user, the lines the
// README gives, and the README's install command; each shell then finds the
// program on its PATH and the completion for it. The manual gives the same lines.
TEST(Install, PerUserSetUpGivesEachShellTheProgramAndItsCompletion) {
  const std::vector<std::string> set_up = readme_block("Manual and install", "# ~/");
  ASSERT_FALSE(set_up.empty()) << "the README gives no set-up for a per-user install";
  EXPECT_EQ(manual_example("SHELL COMPLETION"), set_up);
  std::map<std::string, std::string> start_files = readme_start_files(set_up);
  EXPECT_EQ(start_files.size(), 3u) << testing::PrintToString(set_up);

  TempDir home, dir;
  ASSERT_EQ(install_build(home / ".local").status, 0);
  // Debian's ~/.bashrc for a new user is the one that loads bash-completion.
  if (file_exists("/etc/skel/.bashrc")) start_files[".bashrc"] = read_file("/etc/skel/.bashrc") + start_files[".bashrc"];
  for (const auto &[file, text] : start_files) {
    fs::create_directories(fs::path(home / file).parent_path());
    write_file(home / file, text);
  }
  write_file(dir / "proj.td", "");
  const std::string program = home / ".local/bin/tesseda";

  struct Shell {
    std::string name;
    std::string find_program;  // the shell's command line that names the program it runs
    Completer offers;
  };
  const std::vector<Shell> shells = {
      {"bash", interactive_bash("'command -v tesseda'"), bash_offers},
      {"zsh", set_up_env + "zsh -i -c 'whence -p tesseda'", zsh_offers},
      {"fish", set_up_env + "fish -c 'command -v tesseda'", fish_offers},
  };
  for (const Shell &sh : shells) {
    if (!tool_installed(sh.name)) {
      skip_part(sh.name + " is not installed", sh.name + " after a per-user install");
      continue;
    }
    const std::string in_home = "cd " + shell_quoted(dir.path) + " && export HOME=" + shell_quoted(home.path) + " && ";
    if (sh.name == "bash" && shell(in_home + interactive_bash("'complete -p -D' </dev/null")).status != 0) {
      skip_part("bash-completion is not installed (Debian package bash-completion)", "bash after a per-user install");
      continue;
    }
    EXPECT_EQ(shell(in_home + sh.find_program + " </dev/null").out, program + "\n") << sh.name;
    EXPECT_EQ(sh.offers(dir.path, home.path, {""}, Loaded::by_set_up),
              (std::vector<std::string>{"create", "info", "login", "logout"})) << sh.name;
    EXPECT_EQ(sh.offers(dir.path, home.path, {"info", ""}, Loaded::by_set_up), std::vector<std::string>{"proj"})
        << sh.name;
  }
}

}  // namespace
