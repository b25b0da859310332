#include "support/source_tree.h"

#include <filesystem>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

const std::string source = TESSEDA_SOURCE_DIR;

}  // namespace

std::string source_tarball_missing() {
  if (!tool_installed("git")) return "git is not installed: no tarball of the source can be made";
  const std::vector<std::string> top =
      text_lines(run_shell("git -C " + shell_quoted(source) + " rev-parse --show-toplevel 2>/dev/null").out);
  std::error_code ec;
  if (top.empty() || !std::filesystem::equivalent(top[0], source, ec))
    return "the source is not a git checkout: no tarball of it can be made";
  return "";
}

bool unpack_source_tarball(const std::string &dest, const std::string &umask, std::string &log) {
  // The tree of the files as they stand, written through an index of its own, so
  // that git's own index is left as it was.
  TempDir work;
  const std::string tarball = work / "source.tar.gz";
  const ShellResult r = run_shell(
      "(cd " + shell_quoted(source) + " && export GIT_INDEX_FILE=" + shell_quoted(work / "index") +
      " && git add -A && tree=$(git write-tree) && git archive --format=tar.gz -o " +
      shell_quoted(tarball) + " \"$tree\" && mkdir -p " + shell_quoted(dest) + " && umask " + umask +
      " && tar -xzf " + shell_quoted(tarball) + " -C " + shell_quoted(dest) + ") 2>&1");
  log += r.out;
  return r.status == 0;
}
