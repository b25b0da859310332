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
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string source_dir = TESSEDA_SOURCE_DIR;
const std::string cmake = TESSEDA_CMAKE;
const std::string maintainer = "Ada Lovelace <ada@tesseda.dev>";

ShellResult shell(const std::string &command) { return run_shell(command + " 2>&1"); }

std::string cpack_of(const std::string &cmake_path) {
  return (fs::path(cmake_path).parent_path() / "cpack").string();
}

// Configures, builds and packs a release in a build folder of its own as a packager
// does, naming only the maintainer; gives the package's path, or "" and the log.
std::string make_package(const std::string &build, std::string &log) {
  ShellResult made = shell(
      shell_quoted(cmake) + " -S " + shell_quoted(source_dir) + " -B " + shell_quoted(build) +
      " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEDA_TESTS=OFF" +
      " -DCMAKE_CXX_COMPILER=" + shell_quoted(TESSEDA_CXX_COMPILER) +
      " -DCMAKE_C_COMPILER=" + shell_quoted(TESSEDA_C_COMPILER) +
      // The defaults of a new build folder, also in one kept from an earlier run.
      " -UTESSEDA_STATIC_CXX" +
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
// to show that the same commit gives the same bytes. The folders are kept, so a
// run only rebuilds what changed; test processes take turns with them, and each
// takes a copy.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work = std::make_unique<TempDir>();
    if (!skip_reason().empty()) return;
    const int lock = open(TESSEDA_BUILD_DIR "/package-check.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    const std::string made = make_package(TESSEDA_BUILD_DIR "/package-check", log);
    if (!made.empty()) {
      deb = *work / fs::path(made).filename().string();
      fs::copy_file(made, deb);
      const std::string again = make_package(TESSEDA_BUILD_DIR "/package-check-again", log);
      if (!again.empty()) deb_again = read_file(again);
    }
    if (lock >= 0) close(lock);
  }
  static std::string skip_reason() {
#ifdef TESSEDA_ASAN_RUNTIME
    return "the package is a release build of its own, checked by the plain build's tests";
#endif
    if (!tool_installed("dpkg-deb")) return "dpkg-deb is not installed: no Debian package can be made";
    return "";
  }
  void SetUp() override {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(deb.empty()) << "no package was made:\n" << log;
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

TEST_F(Package, SameCommitGivesTheSameBytes) {
  ASSERT_FALSE(deb_again.empty()) << "the second package was not made:\n" << log;
  EXPECT_TRUE(read_file(deb) == deb_again) << "two packages of one commit differ";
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

TEST_F(Package, UnpacksTheProgramManualCompletionsAndDebianDocuments) {
  TempDir root;
  ASSERT_EQ(shell("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(root.path)).status, 0);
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
  ASSERT_EQ(shell("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(root.path)).status, 0);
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
