// The boundary between the platform layer and the system's modules. The linker
// holds its calls (the platform_alone program links the platform without the
// system); this holds what a compiler alone would let through: a header of the
// system's modules included by the platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

TEST(Boundary, ThePlatformIncludesNothingOfTheSystemsModules) {
  const std::filesystem::path platform = std::filesystem::path(TESSEDA_SOURCE_DIR) / "src/platform";
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(platform)) {
    ++files;
    for (const std::string &line : text_lines(read_file(entry.path().string())))
      EXPECT_FALSE(line.starts_with("#include") && line.find("tesseda/") != std::string::npos)
          << entry.path().filename().string() << ": " << line;
  }
  EXPECT_GT(files, 0) << platform;
}

}  // namespace
