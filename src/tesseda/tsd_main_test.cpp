// The dispatch run in-process, as main runs it, over the screen model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/in_process.h"
#include "tesseda/tesseda.h"

TEST(DispatchInProcess, UsageAloneOrAfterTheCommandLineError) {
  EXPECT_EQ(run_in_process({}), 0);
  EXPECT_EQ(row_text(console_screen(), 3), "  │   *** Command Line Usage ***" + std::string(41, ' ') + "│");
  EXPECT_EQ(console_screen().y, 11);

  // The exit status is not the number shown: an unknown word returns 1 but prints Error 2.
  EXPECT_EQ(run_in_process({"Logins"}), 1);
  EXPECT_NE(row_text(console_screen(), 4).find("Error 2 -> Unknown command Logins"),
            std::string::npos);
  EXPECT_NE(row_text(console_screen(), 13).find("*** Command Line Usage ***"), std::string::npos);

  // INFO matches despite its capitals, then fails the minimum of three arguments, before a file is
  // looked for.
  EXPECT_EQ(run_in_process({"INFO"}), 2);
  EXPECT_NE(row_text(console_screen(), 4).find("Error 1 -> Not enough arguments for command INFO"),
            std::string::npos);
}
