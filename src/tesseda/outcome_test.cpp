// How a command's ending carries its reason back to main: the host's reason of
// the call that failed stays with the ending whatever the store holds later,
// and the user's own choices are failures only when the input made them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/failure_reason.h"
#include "platform/keys.h"
#include "tesseda/tesseda.h"

namespace {

class EndingOf : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    console_use_model(25);
    clear_failure();
  }
  void TearDown() override { clear_failure(); }
};

TEST_F(EndingOf, AFailureKeepsItsReasonAfterTheStoreMovesOn) {
  struct Case {
    Outcome outcome;
    int err;
    const char *reason;
    int status;
  };
  const Case cases[] = {
      {Outcome::log_not_found, 0, "Error 3:10 -> Can't find log file j.td", 3},
      {Outcome::log_unopened, EACCES, "Error 4:11 -> Unable to open the file j.td", 4},
      {Outcome::info_log_corrupt, EIO,
       "Error 5:12 -> j.td is corrupt or is not a valid Tesseda file", 12},
      {Outcome::create_failed, ENOSPC, "Error 9 -> Unable to create the file j.td", 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    keys_script("");  // the panels that wait for a key meet the end of input
    note_failure(c.err);
    const Ending e = end_with(c.outcome, "j.td");
    note_failure(EPERM);  // a later call's failure, then a tidy store
    clear_failure();
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(int(e.status()), c.status);
    EXPECT_TRUE(is_failure(e));
  }
}

TEST_F(EndingOf, AChoiceIsAFailureOnlyWhenTheInputEndedBeforeIt) {
  for (const bool input_ended : {false, true}) {
    SCOPED_TRACE(input_ended ? "input ended" : "answered");
    keys_script(input_ended ? "" : "n");
    getch();
    note_failure(EACCES);  // no call of the host's failed in the answer
    const Ending e = end_with(Outcome::overwrite_declined, "j.td");
    EXPECT_EQ(e.err, 0);
    EXPECT_EQ(e.reason,
              "Warning !! a file of that name already exists, overwrite? y/n: the input ended "
              "before an answer, nothing was written");
    EXPECT_EQ(int(e.status()), 8);
    EXPECT_EQ(is_failure(e), input_ended);
  }
}

TEST_F(EndingOf, OutputThatFailedIsToldWithoutAPanel) {
  const Ending e = end_without_panel(Outcome::output_failed, EPIPE);
  EXPECT_EQ(e.reason, "Unable to write the output");
  EXPECT_EQ(e.err, EPIPE);
  EXPECT_EQ(int(e.status()), 13);
  EXPECT_TRUE(is_failure(e));
  EXPECT_EQ(console_screen().y, 1) << "nothing drawn";
}

}  // namespace
