/*
 * Mounts one folder on another by running bindfs through the shell, and reports a failure as text
 * in why_not instead of throwing, so that a test can skip.
 */
#include "support/bindfs_mount.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/shell.h"

std::string bindfs_missing() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or not usable: no FUSE mounts here";
  if (!tool_installed("bindfs")) return "bindfs is not installed";
  return "";
}

BindfsMount::BindfsMount(const std::string &source, const std::string &at, const std::string &options)
    : point(at) {
  why_not = bindfs_missing();
  if (!why_not.empty()) return;
  const std::string line = "bindfs " + (options.empty() ? "" : "-o " + shell_quoted(options) + " ") +
                           shell_quoted(source) + " " + shell_quoted(point) + " 2>&1";
  const ShellResult r = run_shell(line);
  if (r.status != 0) why_not = "bindfs cannot mount here: " + r.out;
}

BindfsMount::~BindfsMount() {
  // An empty why_not means that the mount was made; after a failure there is nothing to detach.
  if (why_not.empty()) detach_mount(point);
}

namespace {

std::string made_folder(const std::string &path) {
  mkdir(path.c_str(), 0755);
  return path;
}

}  // namespace

// The members are initialised in the order of their declaration: both temporary folders exist
// before the mount point is made, and the point before bindfs mounts on it.
MountedFolder::MountedFolder(const std::string &options)
    : point(made_folder(points / "share")), mount(served.path, point, options) {}
