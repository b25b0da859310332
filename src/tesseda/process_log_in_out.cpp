// The login and logout front end: the user name from the command line, the
// booking, and its outcome as one message and one exit status.
#include <string>

#include "platform/console.h"
#include "tesseda/tesseda.h"
#include "tesseda/user_name.h"

int process_log_in_out(int argc, char *argv[], int cmd_no) {
  if (!file.log) {
    cmd_msg(3, file.log_name.c_str(), 78);
    return 3;
  }
  const std::string user_name = fit_user_name(argc, argv);
  const std::int16_t ret_val = log_in_out(std::int16_t(cmd_no), user_name.c_str());
  switch (ret_val) {
    case 0:
      cmd_msg(8, file.text_name.c_str(), 23);
      _setcursortype(2);
      return 0;
    case 1: cmd_msg(4, file.log_name.c_str(), 78); return 4;
    case 2: cmd_msg(5, file.log_name.c_str(), 78); return 5;
    case 3: return 6;  // message 6, shown before the estimate, stays the last panel
    case 4: cmd_msg(7, file.log_name.c_str(), 78); return 7;
    default: cmd_msg(4, file.text_name.c_str(), 78); return 4;  // the text log failed
  }
}
