/*
 * Calls the program's entry point in-process, with no argument after its name.
 */
#include <gtest/gtest.h>

#include "tesseda/tesseda.h"

TEST(Dispatch, NoArgumentIsStatusZero) {
  char prog[] = "tesseda";
  char *argv[] = {prog, nullptr};
  EXPECT_EQ(tsd_main(1, argv), 0);
}
