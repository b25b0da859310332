// The source tree as a newcomer or a packager gets it: a tarball made by
// `git archive`, unpacked into a folder of the test's.
#pragma once

#include <string>

// Why no tarball of the source can be made here (git is missing, or the source
// is not a git checkout), or "".
std::string source_tarball_missing();

// Packs the tree as it stands (every file that git tracks or would track, with
// the changes not yet committed; nothing that .gitignore leaves out, such as the
// build folders) with `git archive`, and unpacks it into dest (made if needed)
// under the given umask. False, with what the commands said in log, on failure.
bool unpack_source_tarball(const std::string &dest, const std::string &umask, std::string &log);
