/*
 * Makes the 28-byte stored user name from the command-line words, and the aligned column shown for
 * a stored name.
 */
#include "tesseda/user_name.h"

#include "platform/cell_text.h"

std::string fit_user_name(int argc, char *argv[]) {
  std::string name = argv[3];
  if (argc >= 5) {
    name += ' ';
    name += argv[4];
  }
  for (char &c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  name.resize(whole_char_prefix(name, user_name_width));
  name.resize(user_name_width, ' ');
  return name;
}

std::string name_column(std::string_view name) {
  std::string column = shown_text(name);
  const std::size_t cells = text_width(column);  // never more than its bytes
  // 李雷 padded to 28 bytes fills 26 cells, so two blanks are added.
  if (cells < name.size()) column.append(name.size() - cells, ' ');
  return column;
}
