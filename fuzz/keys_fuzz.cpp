// The key decoder and the field editor over any stream of key bytes. The first
// bytes lay out the fields; the rest are the keys. Whatever the keys, the editor
// returns (the end of input counts as Esc), keeps every field at its length,
// admits only characters of its range, and never writes past a field's slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

constexpr int slot = 100;

// Every code the decoder gives is a byte or the end of input, and the input ends.
void decode_all(const std::string &keys) {
  begin_run(keys);
  for (std::size_t n = 0;; ++n) {
    const int code = getch();
    if (code == end_of_input) break;
    if (code < 0 || code > 255 || n > 2 * keys.size()) __builtin_trap();
  }
  if (getch() != end_of_input) __builtin_trap();
}

// Digits and blanks, the zero after them, and the rest of the slot untouched.
bool field_is_sound(const char *field, int length, char fill) {
  if (field[length] != '\0') return false;
  for (int i = 0; i < length; ++i)
    if (field[i] != ' ' && (field[i] < '0' || field[i] > '9')) return false;
  for (int i = length + 1; i < slot; ++i)
    if (field[i] != fill) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_test_context();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return -1;
  // Up to 4 fields, each on its own row, placed so that the field and the
  // column just right of it lie on the row.
  const int fields = data[0] % 4;
  int xyfl[5][3] = {};
  for (int i = 0; i <= fields; ++i) {
    const int length = 1 + data[1 + i % 3] % 79;
    xyfl[i][0] = 1 + data[2] % (80 - length);
    xyfl[i][1] = 2 + i * 3 + data[3] % 3;
    xyfl[i][2] = length;
  }
  const std::string keys(reinterpret_cast<const char *>(data + 4), size - 4);

  decode_all(keys);

  begin_run(keys);
  std::vector<char> buffer(std::size_t(slot) * 21, '#');
  for (int i = 0; i <= fields; ++i) std::memset(buffer.data() + slot * i, ' ', std::size_t(xyfl[i][2]));
  char **result = editor(xyfl, buffer.data(), fields, '0', '9', colour_field, colour_error);
  if (result != nullptr && result != text) __builtin_trap();
  for (int i = 0; i <= fields; ++i) {
    if (text[i] != buffer.data() + slot * i) __builtin_trap();
    if (!field_is_sound(text[i], xyfl[i][2], '#')) __builtin_trap();
  }
  for (std::size_t i = std::size_t(slot) * std::size_t(fields + 1); i < buffer.size(); ++i)
    if (buffer[i] != '#') __builtin_trap();
  check_screen();
  return 0;
}
