/*
 * Reads the README from the source tree and narrows it down, first to the lines under one heading,
 * then to its indented code blocks, then to the block with a given beginning.
 */
#include "support/readme.h"

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

const std::string code_indent = "    ";

}  // namespace

std::vector<std::string> readme_section(const std::string &heading) {
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string &line : text_lines(read_file(TESSEDA_SOURCE_DIR "/README.md"))) {
    // Each "## " line switches the section on or off and is itself left out. A "### " line does
    // not match, so subsections stay in.
    if (line.rfind("## ", 0) == 0) in = line == "## " + heading;
    else if (in) lines.push_back(line);
  }
  return lines;
}

std::vector<std::vector<std::string>> code_blocks(const std::vector<std::string> &lines) {
  std::vector<std::vector<std::string>> blocks;
  bool open = false;
  for (const std::string &line : lines) {
    if (line.rfind(code_indent, 0) == 0) {
      if (!open) blocks.emplace_back();
      open = true;
      blocks.back().push_back(line.substr(code_indent.size()));
    } else if (!line.empty()) {
      open = false;
    } else if (open) {
      // Kept for now, as the block may go on after the gap; if it does not, the last loop removes
      // it.
      blocks.back().push_back("");
    }
  }
  for (auto &b : blocks)
    while (!b.empty() && b.back().empty()) b.pop_back();
  return blocks;
}

std::vector<std::string> readme_block(const std::string &heading, const std::string &first_line_start) {
  for (const std::vector<std::string> &block : code_blocks(readme_section(heading)))
    if (block.front().rfind(first_line_start, 0) == 0) return block;
  return {};
}
