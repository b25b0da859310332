// A program for the terminal tests: the estimate's two fields in the real editor
// on the real terminal, and what the editor gave back.
#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"
#include "tesseda/tesseda.h"

int main() {
  static Platform context;  // static: the exit hook still uses it
  platform_set_up(context);
  console_start();
  textattr(colour_error);
  gotoxy(1, 5);
  cputs("Estimate (hours:minutes):   :  ");
  int xyfl[2][3] = {{27, 5, 2}, {30, 5, 2}};
  char buffer[500];
  std::memset(buffer, ' ', sizeof buffer);
  char **result = editor(xyfl, buffer, 1, '0', '9', colour_field, colour_error);
  textattr(7);
  gotoxy(1, 7);
  if (result == nullptr)
    cputs("abandoned");
  else
    cprintf("confirmed [%s] [%s]", result[0], result[1]);
  stdout_newlines(1);
  Reason ignored;
  console_finish(ignored);
  return 0;
}
