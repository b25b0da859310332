#include "platform/console.h"
#include "tesseda/tesseda.h"

int main(int argc, char *argv[]) {
  console_start();
  int status = tsd_main(argc, argv);
  console_finish();
  return status;
}
