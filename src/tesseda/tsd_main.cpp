// Command dispatch: the command word, the argument count, the file set, the
// command's routine, whose ending main receives.
#include <strings.h>

#include "tesseda/tesseda.h"

namespace {

enum Command { login, logout, create, info, command_count };

const char *const commands[command_count] = {"login", "logout", "create", "info"};
const int min_arg[command_count] = {4, 4, 3, 3};

}  // namespace

Ending tsd_main(JournalFiles &j, int argc, char *argv[]) {
  if (argc <= 1) return end_with(Outcome::usage_shown);
  int i = 0;
  while (i < command_count && strcasecmp(argv[1], commands[i]) != 0) ++i;
  if (i == command_count) return end_with(Outcome::unknown_command, argv[1]);
  if (argc < min_arg[i]) return end_with(Outcome::too_few_arguments, argv[1]);

  load_file_struct(argv[2]);
  test_exist(j);
  switch (i) {
    case login: return process_log_in_out(j, argc, argv, BookingKind::login);
    case logout: return process_log_in_out(j, argc, argv, BookingKind::logout);
    case create: return create_new(j);
    default: return dump_info(j);
  }
}
