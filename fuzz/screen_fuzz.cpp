// The screen model and its transcript under any sequence of console operations:
// positions anywhere (off the screen included), any character, any text, any
// attribute and cursor shape, newlines at the bottom. The cursor stays on the
// screen and no cell or transcript row ever holds a control character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

struct Input {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at = 0;
  bool empty() const { return at >= size; }
  int byte() { return at < size ? data[at++] : 0; }
  int signed_byte() { return static_cast<std::int8_t>(byte()); }
  // A text of up to 255 bytes, zero-terminated where the input holds a zero.
  std::string text() {
    const int n = byte();
    std::string s;
    for (int i = 0; i < n && !empty(); ++i) s.push_back(char(byte()));
    return s;
  }
};

void one_operation(Input &in) {
  switch (in.byte() % 9) {
    case 0: {
      const int x = in.signed_byte() * (in.byte() % 4 == 0 ? 1000 : 1);
      gotoxy(x, in.signed_byte());
      break;
    }
    case 1: putch(in.byte()); break;
    case 2: cputs(in.text().c_str()); break;
    case 3: cprintf("%s", in.text().c_str()); break;
    case 4: {
      const std::string s = in.text();
      cprintf("%d %02d %ld [%s] %s", in.signed_byte(), in.byte(), long(in.signed_byte()) * 1099511627776L,
              s.c_str(), s.c_str());
      break;
    }
    case 5: textattr(in.byte()); break;
    case 6: stdout_newlines(in.byte() % 40); break;
    case 7: _setcursortype(in.signed_byte()); break;
    default: {
      // A whole panel with an outside text, as the commands show it.
      const std::string s = in.text();
      cmd_msg(in.byte() % 22, s.c_str(), in.byte());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return -1;
  Input in{data, size};
  // A panel that waits for a key meets the end of input.
  set_up_test_context(TestContext().with_rows(1 + in.byte() % 60));
  while (!in.empty()) {
    one_operation(in);
    wherex(), wherey();
  }
  check_screen();
  return 0;
}
