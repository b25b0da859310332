// Journals in a test's folder to start from, as a user's runs leave them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

// A journal j.td as create made it on 03/01/96 at 10:20:30, for create to ask
// about; gives its image.
std::string existing_journal(const TempDir &dir);
// A journal j made by the program's create.
void create_journal(const TempDir &dir);
// A journal j whose working period is open (made, and ada logged in): the
// next login asks for an estimate.
void open_period(const TempDir &dir);

// A test in a folder of its own that holds an existing journal j.
class ExistingJournal : public ::testing::Test {
 protected:
  void SetUp() override { old = existing_journal(dir); }
  TempDir dir;
  std::string old;  // the journal's image as it was
};
