/*
 * Defines the program's shared state and returns it to its defaults.
 */
#include "tesseda/tesseda.h"

File file;
Data dat;
char *text[20];

void reset_globals() {
  file = File{};
  dat = Data{};
  for (char *&t : text) t = nullptr;
}
