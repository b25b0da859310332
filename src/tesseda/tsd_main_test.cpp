// The dispatch run in-process, as main runs it, over the screen model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "tesseda/tesseda.h"

namespace {

int run(std::vector<std::string> args) {
  reset_globals();
  console_use_model(25);
  args.insert(args.begin(), "tesseda");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return tsd_main(static_cast<int>(args.size()), argv.data());
}

TEST(DispatchInProcess, UsageAloneOrAfterTheCommandLineError) {
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(row_text(console_screen(), 3), "  │   *** Command Line Usage ***" + std::string(41, ' ') + "│");
  EXPECT_EQ(console_screen().y, 11);

  EXPECT_EQ(run({"Logins"}), 1);
  EXPECT_NE(row_text(console_screen(), 4).find("Error 2 -> Unknown command Logins"),
            std::string::npos);
  EXPECT_NE(row_text(console_screen(), 13).find("*** Command Line Usage ***"), std::string::npos);

  EXPECT_EQ(run({"INFO"}), 2);
  EXPECT_NE(row_text(console_screen(), 4).find("Error 1 -> Not enough arguments for command INFO"),
            std::string::npos);
}

}  // namespace
