/*
 * Puts a journal into a test's folder, from a hand-built image or by running the program.
 */
#include "support/journal_fixture.h"

#include "support/journal_record.h"
#include "support/run_program.h"

std::string existing_journal(const TempDir &dir) {
  const std::string image = new_journal_image("03/01/96", "10:20:30");
  write_file(dir / "j.td", image);
  return image;
}

void create_journal(const TempDir &dir) {
  ASSERT_EQ(run_tesseda_in(dir.path, {"create", "j"}).status, 0);
}

void open_period(const TempDir &dir) {
  // A fatal assertion leaves only its own function; without this check, login would follow a
  // failed create.
  ASSERT_NO_FATAL_FAILURE(create_journal(dir));
  ASSERT_EQ(run_tesseda_in(dir.path, {"login", "j", "ada"}).status, 0);
}
