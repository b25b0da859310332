// Command dispatch: the command word, the argument count, the file set, the
// command's routine, whose result is the exit status.
#include <strings.h>

#include "tesseda/tesseda.h"

namespace {

const char *const commands[4] = {"login", "logout", "create", "info"};
const int min_arg[4] = {4, 4, 3, 3};

int show_usage_error(int msg, const char *word, int status) {
  cmd_msg(msg, word, 78);
  cmd_msg(20, "", 23);
  return status;
}

}  // namespace

int tsd_main(int argc, char *argv[]) {
  if (argc <= 1) {
    cmd_msg(20, "", 23);
    return 0;
  }
  int i = 0;
  while (i < 4 && strcasecmp(argv[1], commands[i]) != 0) ++i;
  if (i == 4) return show_usage_error(1, argv[1], 1);
  if (argc < min_arg[i]) return show_usage_error(2, argv[1], 2);

  load_file_struct(argv[2]);
  test_exist();
  switch (i) {
    case 0: return process_log_in_out(argc, argv, 1);
    case 1: return process_log_in_out(argc, argv, 2);
    case 2: return create_new();
    default: return dump_info();
  }
}
