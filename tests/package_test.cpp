// The Debian package as a packager makes it: configured with a maintainer, built
// as a release, packed by `cpack -G DEB`; then checked by lintian and unpacked
// into a throw-away root. Without a real maintainer no package is made at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/shell.h"
#include "support/skip.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string source_dir = TESSEDA_SOURCE_DIR;
const std::string cmake = TESSEDA_CMAKE;
const std::string maintainer = "Ada Lovelace <ada@tesseda.dev>";

ShellResult shell(const std::string &command) { return run_shell(command + " 2>&1"); }

// Why no package can be made here, or "": it is packed by dpkg-deb, and its
// dependencies found by dpkg-shlibdeps.
std::string packing_tools_missing() {
  if (!tool_installed("dpkg-deb")) return "dpkg-deb is not installed: no Debian package can be made";
  if (!tool_installed("dpkg-shlibdeps"))
    return "dpkg-shlibdeps is not installed (Debian package dpkg-dev): no Debian package can be made";
  return "";
}

std::string cpack_of(const std::string &cmake_path) {
  return (fs::path(cmake_path).parent_path() / "cpack").string();
}

// A kept build folder whose cache names other compilers is made anew: CMake would
// delete that cache itself and drop the options of the same call with it.
void forget_other_compilers(const std::string &build) {
  const fs::path cache = fs::path(build) / "CMakeCache.txt";
  if (!fs::exists(cache)) return;
  const std::string text = read_file(cache);
  for (const auto &[name, compiler] : {std::pair{"CMAKE_CXX_COMPILER:", TESSEDA_CXX_COMPILER},
                                       std::pair{"CMAKE_C_COMPILER:", TESSEDA_C_COMPILER}}) {
    const size_t at = text.find(std::string("\n") + name);
    const size_t value = at == std::string::npos ? at : text.find('=', at);
    const size_t end = value == std::string::npos ? value : text.find('\n', value);
    if (end == std::string::npos || text.substr(value + 1, end - value - 1) != compiler) {
      fs::remove_all(build);
      return;
    }
  }
}

// Configures, builds and packs a release in a build folder of its own as a packager
// does, naming only the maintainer (and passing the options given), under the
// umask given and with no SOURCE_DATE_EPOCH of its own; gives the package's path,
// or "" and the log.
std::string make_package(const std::string &source, const std::string &build, const std::string &umask,
                         const std::string &options, std::string &log) {
  forget_other_compilers(build);
  ShellResult made = shell(
      "unset SOURCE_DATE_EPOCH && umask " + umask + " && " +
      shell_quoted(cmake) + " -S " + shell_quoted(source) + " -B " + shell_quoted(build) +
      " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEDA_TESTS=OFF" +
      " -DCMAKE_CXX_COMPILER=" + shell_quoted(TESSEDA_CXX_COMPILER) +
      " -DCMAKE_C_COMPILER=" + shell_quoted(TESSEDA_C_COMPILER) + options +
      " -DTESSEDA_PACKAGE_CONTACT=" + shell_quoted(maintainer) + " && " +
      shell_quoted(cmake) + " --build " + shell_quoted(build) + " -j4 && cd " + shell_quoted(build) +
      " && rm -f *.deb && " + shell_quoted(cpack_of(cmake)) + " -G DEB");
  log += made.out;
  if (made.status == 0)
    for (const auto &entry : fs::directory_iterator(build))
      if (entry.path().extension() == ".deb") return entry.path();
  return "";
}

// One package for the whole run, made in a build folder of its own beside the
// tests' build (which keeps its own settings), and made again in a second folder
// under another umask to show that the same source gives the same bytes. The
// folders are kept, so a run only rebuilds what changed; test processes take
// turns with them, and each takes a copy.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work = std::make_unique<TempDir>();
    if (!skip_reason().empty()) return;
    const int lock = open(TESSEDA_BUILD_DIR "/package-check.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    // The defaults of a new build folder, also in one kept from an earlier run.
    const std::string defaults = " -UTESSEDA_STATIC_CXX";
    const std::string made = make_package(source_dir, TESSEDA_BUILD_DIR "/package-check", "002", defaults, log);
    if (!made.empty()) {
      deb = *work / fs::path(made).filename().string();
      fs::copy_file(made, deb);
      const std::string again =
          make_package(source_dir, TESSEDA_BUILD_DIR "/package-check-again", "077", defaults, log);
      if (!again.empty()) deb_again = read_file(again);
    }
    if (lock >= 0) close(lock);
  }
  static std::string skip_reason() {
#ifdef TESSEDA_ASAN_RUNTIME
    return "the package is a release build of its own, checked by the plain build's tests";
#endif
    return packing_tools_missing();
  }
  void SetUp() override {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(deb.empty()) << "no package was made:\n" << log;
  }
  // The package's files unpacked into the folder, as dpkg would install them.
  static void unpack(const TempDir &root) {
    ASSERT_EQ(shell("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(root.path)).status, 0);
  }

  static void TearDownTestSuite() { work.reset(); }

  static std::unique_ptr<TempDir> work;
  static std::string log;
  static std::string deb;
  static std::string deb_again;  // the bytes of the second package
};

std::unique_ptr<TempDir> Package::work;
std::string Package::log;
std::string Package::deb;
std::string Package::deb_again;

// The tags of lintian's output ("E: ...", "I: ...", "O: ..."), notes left out.
std::vector<std::string> lintian_tags(const std::string &options, const std::string &deb) {
  ShellResult r = shell("lintian " + options + " " + shell_quoted(deb));
  std::vector<std::string> tags;
  for (const std::string &line : text_lines(r.out))
    if (line.size() > 2 && line[1] == ':' && line[2] == ' ' && line[0] != 'N') tags.push_back(line);
  return tags;
}

// Not a single tag: what lintian says of the program's own text is overridden,
// with its reason, in the package, and shows only among the overrides.
TEST_F(Package, LintianFindsNothing) {
  if (!tool_installed("lintian")) GTEST_SKIP() << "lintian is not installed";
  EXPECT_EQ(lintian_tags("-EvIL +pedantic", deb), std::vector<std::string>{});
  const std::vector<std::string> overridden = lintian_tags("-EvIL +pedantic --show-overrides", deb);
  const std::vector<std::string> expected = {
      "O: tesseda: spelling-error-in-binary entrys entries [usr/bin/tesseda]",
      "O: tesseda: typo-in-manual-page entrys entries [usr/share/man/man1/tesseda.1.gz:"};  // its line
  ASSERT_EQ(overridden.size(), expected.size()) << testing::PrintToString(overridden);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(overridden[i].rfind(expected[i], 0), 0u) << overridden[i];
}

TEST_F(Package, SameSourceGivesTheSameBytesAtAnyUmask) {
  ASSERT_FALSE(deb_again.empty()) << "the second package was not made:\n" << log;
  EXPECT_TRUE(read_file(deb) == deb_again) << "the packages made at umask 002 and 077 differ";
}

// A packager's tarball has no commit to date the package by: the changelog's
// date does it, and the package is the one made from the checkout, also when the
// tarball is unpacked and built under an unusual umask in a path with blanks, in
// a build folder that was configured first without a maintainer (as
// scripts/demo leaves one).
TEST_F(Package, TarballGivesTheSameBytesAsTheCheckout) {
  SKIP_WHEN(source_tarball_missing());
  TempDir dir;
  const std::string source = dir / "tesseda 1.0.0", build = dir / "build here";
  std::string made_log;
  ASSERT_TRUE(unpack_source_tarball(source, "077", made_log)) << made_log;
  const ShellResult plain = shell("umask 077 && " + shell_quoted(cmake) + " -S " + shell_quoted(source) +
                                  " -B " + shell_quoted(build) + " -DTESSEDA_TESTS=OFF" +
                                  " -DCMAKE_CXX_COMPILER=" + shell_quoted(TESSEDA_CXX_COMPILER) +
                                  " -DCMAKE_C_COMPILER=" + shell_quoted(TESSEDA_C_COMPILER));
  ASSERT_EQ(plain.status, 0) << plain.out;
  const std::string made = make_package(source, build, "077", "", made_log);
  ASSERT_FALSE(made.empty()) << made_log;
  EXPECT_TRUE(read_file(made) == read_file(deb)) << "the tarball's package differs from the checkout's";
}

TEST_F(Package, NamesItsMaintainer) {
  ShellResult r = shell("dpkg-deb -f " + shell_quoted(deb) + " Maintainer Package");
  EXPECT_EQ(r.out, "Maintainer: " + maintainer + "\nPackage: tesseda\n");
}

// Gzip as Debian wants it: best compression (extra flags 2), no time stamp and no
// file name in the header.
void expect_reproducible_gzip(const std::string &path) {
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 10u) << path;
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << path;
  EXPECT_EQ(bytes[3] & 0x08, 0) << path << ": holds a file name";
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << ": holds a time stamp";
  EXPECT_EQ(bytes[8], 2) << path << ": not compressed at the best level";
}

std::string gunzipped(const std::string &path) {
  return run_shell("gzip -dc " + shell_quoted(path)).out;
}

// The package's files as `tar -tv` lists them, one "MODE DATE TIME PATH" line
// each, times in UTC.
std::vector<std::string> package_listing(const std::string &deb) {
  const ShellResult r = run_shell("dpkg-deb --fsys-tarfile " + shell_quoted(deb) +
                                  " | TZ=UTC tar -tv --full-time -f - | awk '{print $1, $4, $5, $6}'");
  return text_lines(r.out);
}

// A changelog date ("Tue, 22 Dec 2026 09:00:00 +0000") in UTC as tar lists it.
std::string utc_listing_time(const std::string &date) {
  const std::vector<std::string> t =
      text_lines(run_shell("date -u -d " + shell_quoted(date) + " '+%Y-%m-%d %H:%M:%S'").out);
  return t.empty() ? "(no date: " + date + ")" : t[0];
}

// The date on the signature line of the changelog's latest entry.
std::string changelog_date() {
  for (const std::string &line : text_lines(read_file(source_dir + "/packaging/changelog.in")))
    if (line.rfind(" -- ", 0) == 0 && line.find("  ", 4) != std::string::npos)
      return line.substr(line.find("  ", 4) + 2);
  return "";
}

// Every folder 0755, every file 0644 but the program, and every time stamp the
// changelog's date, whatever the packager's umask and clock.
TEST_F(Package, ModesAreFixedAndTimeStampsAreTheChangelogsDate) {
  const std::string stamp = utc_listing_time(changelog_date());
  const std::vector<std::string> listing = package_listing(deb);
  ASSERT_FALSE(listing.empty());
  for (const std::string &entry : listing) {
    const std::string path = entry.substr(entry.rfind(' ') + 1);
    const std::string mode = path.back() == '/' ? "drwxr-xr-x" : path == "./usr/bin/tesseda" ? "-rwxr-xr-x" : "-rw-r--r--";
    EXPECT_EQ(entry, mode + " " + stamp + " " + path);
  }
}

TEST_F(Package, UnpacksTheProgramManualCompletionsAndDebianDocuments) {
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack(root));
  EXPECT_EQ(files_under(root.path), (std::set<std::string>{
                       "usr/bin/tesseda", "usr/share/man/man1/tesseda.1.gz",
                       "usr/share/bash-completion/completions/tesseda",
                       "usr/share/zsh/vendor-completions/_tesseda",
                       "usr/share/fish/vendor_completions.d/tesseda.fish",
                       "usr/share/doc/tesseda/copyright", "usr/share/doc/tesseda/changelog.gz",
                       "usr/share/lintian/overrides/tesseda"}));

  const std::string doc = root / "usr/share/doc/tesseda";
  expect_reproducible_gzip(root / "usr/share/man/man1/tesseda.1.gz");
  expect_reproducible_gzip(doc + "/changelog.gz");
  EXPECT_EQ(gunzipped(root / "usr/share/man/man1/tesseda.1.gz"), read_file(source_dir + "/man/tesseda.1"));

  // The changelog is signed by the package's maintainer, for this version.
  const std::vector<std::string> changelog = text_lines(gunzipped(doc + "/changelog.gz"));
  ASSERT_FALSE(changelog.empty());
  EXPECT_EQ(changelog.front(), "tesseda (1.0.0) unstable; urgency=medium");
  EXPECT_EQ(changelog.back().rfind(" -- " + maintainer + "  ", 0), 0u) << changelog.back();

  // The copyright file holds the licence's own text, line for line.
  const std::string copyright = read_file(doc + "/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("\nCopyright: 2026 The Tesseda authors\nLicense: Expat\n"), std::string::npos);
  std::string indented;
  bool in_text = false;
  for (const std::string &line : text_lines(read_file(source_dir + "/LICENSE"))) {
    if (in_text) indented += line.empty() ? " .\n" : " " + line + "\n";
    if (line.rfind("Permission is hereby granted", 0) == 0) in_text = true, indented += " " + line + "\n";
  }
  EXPECT_NE(copyright.find("License: Expat\n" + indented), std::string::npos) << copyright;

  const std::string program = root / "usr/bin/tesseda";
  EXPECT_EQ(shell(shell_quoted(program) + " </dev/null >/dev/null").status, 0);
}

// The program is hardened, carries nothing that is never run, and uses the
// system's C++ runtime, which the package depends on.
TEST_F(Package, ProgramIsHardenedStrippedAndUsesTheSystemsLibstdcxx) {
  if (!tool_installed("readelf")) GTEST_SKIP() << "readelf is not installed";
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack(root));
  const std::string program = shell_quoted(root / "usr/bin/tesseda");
  const std::string header = shell("readelf -hW " + program).out;
  const std::string dynamic = shell("readelf -dW " + program).out;
  const std::string segments = shell("readelf -lW " + program).out;
  const std::string sections = shell("readelf -SW " + program).out;
  const std::string symbols = shell("readelf --dyn-syms -W " + program).out;
  EXPECT_NE(header.find("DYN (Position-Independent Executable"), std::string::npos) << header;
  EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
  EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << segments;
  EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos);
  EXPECT_NE(symbols.find("printf_chk"), std::string::npos) << "no checked calls:\n" << symbols;
  for (const char *unneeded : {" .comment ", " .note ", " .symtab "})
    EXPECT_EQ(sections.find(unneeded), std::string::npos) << unneeded;
  EXPECT_NE(dynamic.find("Shared library: [libstdc++.so.6]"), std::string::npos) << dynamic;
  const std::string depends = shell("dpkg-deb -f " + shell_quoted(deb) + " Depends").out;
  EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
}

// The program's own code is built with stack-clash protection (a frame larger than
// a page touches each page as it grows: "sub $0x1000,%rsp" then a store at
// (%rsp)) and with control-flow protection (indirect branch targets marked by
// endbr64). Where a program has no such frame, no probe shows.
TEST_F(Package, ProgramCodeHasStackProbesAndBranchTargetMarks) {
  if (!tool_installed("objdump")) GTEST_SKIP() << "objdump is not installed";
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack(root));
  const std::string program = shell_quoted(root / "usr/bin/tesseda");
  if (shell("readelf -hW " + program).out.find("X86-64") == std::string::npos) {
    skip_part("the checks read x86-64 code", "the stack probes and branch target marks");
    return;
  }
  const std::vector<std::string> code = text_lines(shell("objdump -d --no-show-raw-insn " + program).out);
  bool marks = false, probes = false;
  for (size_t i = 0; i < code.size(); ++i) {
    marks = marks || code[i].find("endbr64") != std::string::npos;
    probes = probes || (code[i].find("sub    $0x1000,%rsp") != std::string::npos && i + 1 < code.size() &&
                        code[i + 1].find("$0x0,(%rsp)") != std::string::npos);
  }
  EXPECT_TRUE(marks) << "no branch target marks";
  EXPECT_TRUE(probes) << "no stack probe";
}

// Debian's own check of a hardened program. A program is marked for control-flow
// protection only when every object linked into it is, the C library's start
// files too; where those are not (as in Debian 12), no program built here can be,
// and that one check is left out.
TEST_F(Package, ProgramPassesHardeningCheck) {
  if (!tool_installed("hardening-check")) GTEST_SKIP() << "hardening-check is not installed (Debian package devscripts)";
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack(root));
  const std::string program = shell_quoted(root / "usr/bin/tesseda");
  const std::string marked = "x86 feature: IBT, SHSTK";
  std::string options;
  if (shell("readelf -nW " + program).out.find(marked) == std::string::npos) {
    const std::vector<std::string> start =
        text_lines(shell(shell_quoted(TESSEDA_C_COMPILER) + " -print-file-name=Scrt1.o").out);
    ASSERT_FALSE(start.empty());
    const std::string start_file = fs::weakly_canonical(start[0]);
    ASSERT_EQ(shell("readelf -nW " + shell_quoted(start_file)).out.find(marked), std::string::npos)
        << "the start files are marked for control-flow protection, the program is not";
    skip_part("the C library's start files (" + start_file + ") are not marked for control-flow protection",
              "hardening-check's control-flow check");
    options = " --nocfprotection";
  }
  const ShellResult r = shell("hardening-check" + options + " " + program);
  EXPECT_EQ(r.status, 0) << r.out;
}

// The time stamps come from SOURCE_DATE_EPOCH where the packager sets it, else
// from the changelog's date; with neither, or with either malformed, nothing is
// packed.
TEST(PackageDate, IsTheEnvironmentsOrTheChangelogsAndNeverTheBuildsTime) {
  SKIP_WHEN(packing_tools_missing());
#ifdef TESSEDA_ASAN_RUNTIME
  GTEST_SKIP() << "the package is a release build of its own, checked by the plain build's tests";
#endif
  const std::string signed_by = " -- " + maintainer;
  struct Case {
    std::string epoch;      // SOURCE_DATE_EPOCH, or "" for none
    std::string signature;  // the changelog's signature line
    std::string stamp;      // the time stamps as tar lists them; "" when refused
  };
  const std::vector<Case> cases = {
      {"", signed_by + "  Tue, 29 Feb 2000 23:59:59 -0130", "2000-03-01 01:29:59"},
      {"", signed_by + "  Sun, 1 Jan 2034 00:00:00 +0100", "2033-12-31 23:00:00"},
      {"1000000000", signed_by + "  Tue, 22 Dec 2026 09:00:00 +0000", "2001-09-09 01:46:40"},
      {"", signed_by, ""},
      {"", signed_by + "  22 Dec 2026", ""},
      {"", "", ""},
      {"tomorrow", signed_by + "  Tue, 22 Dec 2026 09:00:00 +0000", ""},
  };
  for (const Case &c : cases) {
    TempDir out;
    write_file(out / "changelog", "tesseda (1.0.0) unstable; urgency=medium\n\n  * A release.\n\n" +
                                      c.signature + "\n");
    // The tests' own build, as cpack reads it, with a maintainer, its own
    // changelog and its own package folder.
    write_file(out / "config.cmake", "include(\"" TESSEDA_BUILD_DIR "/CPackConfig.cmake\")\n"
                                     "set(CPACK_PACKAGE_CONTACT [==[" + maintainer + "]==])\n"
                                     "set(CPACK_TESSEDA_CHANGELOG \"" + out.path + "/changelog\")\n"
                                     "set(CPACK_PACKAGE_DIRECTORY \"" + out.path + "\")\n");
    const std::string environment =
        c.epoch.empty() ? "unset SOURCE_DATE_EPOCH" : "export SOURCE_DATE_EPOCH=" + shell_quoted(c.epoch);
    const ShellResult r = shell(environment + " && cd " + shell_quoted(out.path) + " && " +
                                shell_quoted(cpack_of(cmake)) + " -G DEB --config config.cmake");
    std::string deb;
    for (const auto &entry : fs::directory_iterator(out.path))
      if (entry.path().extension() == ".deb") deb = entry.path();
    const std::string which = "[" + c.epoch + "][" + c.signature + "]";
    if (c.stamp.empty()) {
      EXPECT_NE(r.status, 0) << which;
      EXPECT_NE(r.out.find("SOURCE_DATE_EPOCH"), std::string::npos) << which << "\n" << r.out;
      EXPECT_EQ(deb, "") << which;
      continue;
    }
    ASSERT_EQ(r.status, 0) << which << "\n" << r.out;
    ASSERT_NE(deb, "") << which;
    for (const std::string &entry : package_listing(deb))
      EXPECT_NE(entry.find(" " + c.stamp + " "), std::string::npos) << which << ": " << entry;
  }
}

// Making a package refuses while the maintainer is missing or made up, before
// anything is packed.
TEST(PackageContact, MissingOrPlaceholderMaintainerIsRefused) {
  if (!tool_installed("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed: no Debian package can be made";
  for (std::string contact : {"", "Tesseda maintainers <tesseda@localhost>", "Ada <ada@example.com>",
                              "Ada <ada@tesseda.invalid>", "ada@tesseda.dev", "<ada@tesseda.dev>"}) {
    TempDir out;
    // The tests' own build, as cpack reads it, with only the maintainer and the
    // package folder changed.
    write_file(out / "config.cmake", "include(\"" TESSEDA_BUILD_DIR "/CPackConfig.cmake\")\n"
                                     "set(CPACK_PACKAGE_CONTACT [==[" + contact + "]==])\n"
                                     "set(CPACK_PACKAGE_DIRECTORY \"" + out.path + "\")\n");
    ShellResult r = shell("cd " + shell_quoted(out.path) + " && " + shell_quoted(cpack_of(cmake)) +
                          " -G DEB --config config.cmake");
    EXPECT_NE(r.status, 0) << contact;
    EXPECT_NE(r.out.find("TESSEDA_PACKAGE_CONTACT"), std::string::npos) << contact << "\n" << r.out;
    for (const auto &entry : fs::recursive_directory_iterator(out.path))
      EXPECT_NE(entry.path().extension(), ".deb") << contact;
  }
}

}  // namespace
