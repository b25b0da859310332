// The scan behind the track file: the total size of the files that a list of
// DOS names finds, each name searched as findfirst searches it on its own, and
// the plain search of a few names in a row. How the scan reaches that sum fast
// is told in size_scan.cpp; nothing of it shows here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/scan_disk.h"
#include "platform/scan_settings.h"

class SizeScan {
 public:
  explicit SizeScan(ScanDisk &disk, const ScanSettings &settings = {});
  SizeScan(const SizeScan &) = delete;
  SizeScan &operator=(const SizeScan &) = delete;
  ~SizeScan();

  // The size of the regular file the name finds (a symbolic link counts as its
  // target; of several matches of a pattern, the first in byte order), added
  // in turn; nothing when it finds none.
  void add(std::string_view dos_name);
  // The sum of the sizes of every name added so far, modulo 2^32 as the
  // journal's record holds it.
  std::uint32_t total();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

class PathWalk;

// Searches of a few DOS names in a row, which share the folders read on the way.
class NameSearch {
 public:
  explicit NameSearch(ScanDisk &disk);
  NameSearch(const NameSearch &) = delete;
  NameSearch &operator=(const NameSearch &) = delete;
  ~NameSearch();
  // Whether the name finds a regular file, as SizeScan::add finds it; *size,
  // when asked for, is then the file's size in 32 bits.
  bool finds(const std::string &dos_name, std::int32_t *size = nullptr);

 private:
  std::unique_ptr<PathWalk> walk_;
};
