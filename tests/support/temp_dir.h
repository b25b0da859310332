// A real temporary directory for a test, removed with everything in it afterwards.
#pragma once

#include <set>
#include <string>

struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  // The path of a name inside the directory.
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Whole-file helpers for fixtures.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
// The names in a directory; the paths of the files anywhere below one, relative to it.
std::set<std::string> names_in(const std::string &dir);
std::set<std::string> files_under(const std::string &dir);
