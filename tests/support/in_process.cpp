#include "support/in_process.h"

#include "support/test_context.h"
#include "tesseda/tesseda.h"

int run_in_process(std::vector<std::string> args, const std::string &keys) {
  begin_run(keys);
  args.insert(args.begin(), "tesseda");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return tsd_main(static_cast<int>(args.size()), argv.data()).status();
}
