// The tests' main: GoogleTest's own, each test begun in a fresh context, and each
// skipped test's reason handed to the test command's summary.
#include <gtest/gtest.h>

#include "support/skip.h"
#include "support/test_context.h"

namespace {

class FreshContext : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { set_up_test_context(); }
};

class SkipLog : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo &test) override {
    const testing::TestResult &result = *test.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count(); ++i)
      if (result.GetTestPartResult(i).skipped()) reason = result.GetTestPartResult(i).message();
    if (reason.empty()) reason = "no reason given";
    log_skip("whole", reason, std::string(test.test_suite_name()) + "." + test.name());
  }
};

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  set_up_test_context();  // the context exists before any test, each begins afresh in it
  testing::UnitTest::GetInstance()->listeners().Append(new FreshContext);
  testing::UnitTest::GetInstance()->listeners().Append(new SkipLog);
  return RUN_ALL_TESTS();
}
