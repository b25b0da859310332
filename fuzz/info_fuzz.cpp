// The binary log reader, then info and its panel, over any file of up to 800
// bytes: a short, corrupt or hostile journal is reported, never trusted.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "tesseda/tesseda.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  enter_fuzz_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 800) return -1;
  put_file("journal.td", data, size);
  reset_globals();
  console_use_model(25);
  keys_script("");  // "Press any key" meets the end of input
  load_file_struct("journal");
  test_exist();
  const int status = dump_info();
  if (status != 0 && status != 11 && status != 12) __builtin_trap();
  check_screen();
  return 0;
}
