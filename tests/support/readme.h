// The README's text as a newcomer reads it: its sections and their code blocks.
#pragma once

#include <string>
#include <vector>

// The README's section under a "## " heading, as lines, up to the next heading.
std::vector<std::string> readme_section(const std::string &heading);

// The code blocks (lines indented by four) of a section, without the indent; a
// block may hold empty lines, but neither begins nor ends with one.
std::vector<std::vector<std::string>> code_blocks(const std::vector<std::string> &lines);

// The first code block of a README section whose first line begins so, or none.
std::vector<std::string> readme_block(const std::string &heading, const std::string &first_line_start);
