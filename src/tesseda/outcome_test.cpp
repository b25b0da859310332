// How a command's ending carries its reason back to main: the reason of the
// call that failed stays with the ending, whatever fails after it, and the
// user's own choices are failures only when the input made them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/error_line.h"
#include "platform/failure_reason.h"
#include "platform/keys.h"
#include "support/in_dir.h"
#include "support/in_process.h"
#include "support/recording_disk.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

namespace {

class EndingOf : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    console_use_model(25);
  }
};

TEST_F(EndingOf, AFailureCarriesItsPanelsTextAndTheReasonGivenOnlyAFailureDoes) {
  struct Case {
    Outcome outcome;
    Reason why;
    const char *reason;
    int status;
    bool failure;
  };
  const Case cases[] = {
      {Outcome::log_not_found, {}, "Error 3:10 -> Can't find log file j.td", 3, true},
      {Outcome::log_unopened, host_reason(EACCES), "Error 4:11 -> Unable to open the file j.td",
       4, true},
      {Outcome::info_log_corrupt, host_reason(EIO),
       "Error 5:12 -> j.td is corrupt or is not a valid Tesseda file", 12, true},
      {Outcome::create_failed, told_reason("its lock file j.td.lock is held"),
       "Error 9 -> Unable to create the file j.td", 9, true},
      {Outcome::journal_created, host_reason(EIO), "", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    keys_script("");  // the panels that wait for a key meet the end of input
    const Ending e = end_with(c.outcome, "j.td", c.why);
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(e.why.err, c.failure ? c.why.err : 0);
    EXPECT_EQ(failure_text(e.why), c.failure ? failure_text(c.why) : failure_text(Reason{}));
    EXPECT_EQ(int(e.status()), c.status);
    EXPECT_EQ(is_failure(e, input_has_ended()), c.failure);
  }
}

// A logout whose record cannot be written, and whose undo cannot write the
// record back either: the run's reason is the first failure, the undo's is
// told as a warning.
TEST_F(EndingOf, TheReasonIsTheFailingCallsWhateverFailsAfterIt) {
  TempDir dir;
  InDir in(dir.path);
  ASSERT_EQ(run_in_process({"create", "j"}), 0);
  ASSERT_EQ(run_in_process({"login", "j", "ada"}), 0);
  RecordingDisk disk;
  disk.fail_calls = {{"write_at j.td", EIO}, {"write_at j.td #2", EPERM}};
  set_up_test_context(TestContext().with_disk(&disk));
  const Ending e = ending_in_process({"logout", "j", "ada"});
  EXPECT_EQ(e.status(), exit_cannot_open);
  EXPECT_EQ(e.why.err, EIO);
  EXPECT_NE(warnings_noted().find("its record could not be written back; the next booking "
                                  "writes its lines: Operation not permitted"),
            std::string::npos)
      << warnings_noted();
}

TEST_F(EndingOf, AChoiceIsAFailureOnlyWhenTheInputEndedBeforeIt) {
  for (const bool input_ended : {false, true}) {
    SCOPED_TRACE(input_ended ? "input ended" : "answered");
    keys_script(input_ended ? "" : "n");
    getch();
    const Ending e = end_with(Outcome::overwrite_declined, "j.td", host_reason(EACCES));
    EXPECT_EQ(e.why.err, 0) << "no call of the host's failed in the answer";
    EXPECT_EQ(e.reason,
              "Warning !! a file of that name already exists, overwrite? y/n: the input ended "
              "before an answer, nothing was written");
    EXPECT_EQ(int(e.status()), 8);
    EXPECT_EQ(is_failure(e, input_has_ended()), input_ended);
  }
}

TEST_F(EndingOf, OutputThatFailedIsToldWithoutAPanel) {
  const Ending e = end_without_panel(Outcome::output_failed, host_reason(EPIPE));
  EXPECT_EQ(e.reason, "Unable to write the output");
  EXPECT_EQ(e.why.err, EPIPE);
  EXPECT_EQ(int(e.status()), 13);
  EXPECT_TRUE(is_failure(e, input_has_ended()));
  EXPECT_EQ(console_screen().y, 1) << "nothing drawn";
}

}  // namespace
