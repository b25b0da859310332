/*
 * Calls the program's entry inside the test process with a rebuilt argument vector, and afterwards
 * reads back the screen model that the run left behind.
 */
#include "support/in_process.h"

#include "platform/console.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

Ending ending_in_process(std::vector<std::string> args, const std::string &keys) {
  begin_run(keys);
  args.insert(args.begin(), "tesseda");
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so args must not change after this.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return tsd_main(journal_files(), static_cast<int>(args.size()), argv.data());
}

int run_in_process(std::vector<std::string> args, const std::string &keys) {
  return ending_in_process(std::move(args), keys).status();
}

std::string screen_text() {
  std::string all;
  for (int y = 1; y <= 25; ++y) all += row_text(console_screen(), y) + "\n";
  return all;
}
