#include <signal.h>

#include "platform/console.h"
#include "tesseda/tesseda.h"

int main(int argc, char *argv[]) {
  // A file size limit is then a failed write like any other, taken back and reported.
  signal(SIGXFSZ, SIG_IGN);
  console_start();
  int status = tsd_main(argc, argv);
  console_finish();
  return status;
}
