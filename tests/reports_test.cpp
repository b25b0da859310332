// The manual's report recipes, run as printed over text logs with CR LF line
// ends: one with two journals' title blocks, an estimated entry, a torn line in
// the middle and a torn last line, and one that is nothing but a torn line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

// Takes the shell recipes out of the man page's REPORTS section and runs each one twice in a
// temporary folder, first over a log assembled here from title, entry and summary pieces, then
// over a log holding one unfinished line. Recipes and expected outputs are paired by position
// alone, so the order of the manual's examples and the order of the table must change together.
// The CSV recipe has to stay last, because the second run expects a header from the last recipe
// and no output from the others.
const std::string source_dir = TESSEDA_SOURCE_DIR;

// The command lines of the manual's REPORTS section: each example block, its
// roff escapes taken back to the characters typed.
std::vector<std::string> recipes() {
  std::vector<std::string> found;
  bool in_section = false, in_example = false;
  for (const std::string &line : text_lines(read_file(source_dir + "/man/tesseda.1"))) {
    // The next heading clears the flag again, so examples of later sections are not gathered.
    if (line.rfind(".SH ", 0) == 0) in_section = line == ".SH REPORTS";
    if (!in_section) continue;
    // The new empty string must exist before the block's first line is appended through
    // found.back().
    if (line == ".EX") in_example = true, found.emplace_back();
    else if (line == ".EE") in_example = false;
    else if (in_example) {
      std::string typed;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') { typed += line[i]; continue; }
        // Each skip is one less than the escape's length, as the loop's own ++i passes the last
        // character: for the four characters of \(aq, i grows by 3 and then 1.
        if (line.compare(i, 4, "\\(aq") == 0) typed += '\'', i += 3;
        else if (line.compare(i, 2, "\\-") == 0) typed += '-', i += 1;
        else if (line.compare(i, 2, "\\e") == 0) typed += '\\', i += 1;
        else ADD_FAILURE() << "an escape the test does not read: " << line.substr(i);
      }
      // Lines of one block are joined with nothing between them, so a recipe printed over several
      // lines must still read correctly as one.
      found.back() += typed;
    }
  }
  return found;
}

std::string title_block(const char *date, const char *time) {
  return std::string("\r\n Tesseda journal of project time and size\r\n Text log for proj.td created ") + date + " " +
         time + "\r\n\r\n";
}

// The name is padded or cut to 28 characters and starts in column 15, so time, date and size stay
// in fixed columns whatever its length.
std::string entry(int number, const char *word, const std::string &name, const char *time, const char *date,
                  long size) {
  char line[128];
  std::snprintf(line, sizeof line, " %4d %-8s%-28.28s   %s   %s   %ld\r\n", number, word, name.c_str(), time, date, size);
  return line;
}

std::string summary(const char *duration, long change) {
  return std::string("      Time this entry ") + duration + "  Source files size change " + std::to_string(change) +
         " bytes\r\n\r\n";
}

// Two journals in one text log: the second created over the first.
std::string two_journals() {
  const std::string ada = "Ada Lovelace", charles = "Charles Babbage", quoted = "Charles \"Ch\" Babbage";
  // Entry numbers start again at 1 in the second journal, so a number alone does not identify an
  // entry. The estimated logout carries no user name; its 02:30:00 is expected under Charles
  // Babbage, who made the login before it.
  return title_block("03/01/96", "09:00:00") +
         entry(1, "login", ada, "09:15:00", "03/01/96", 5120) +
         entry(2, "logout", ada, "17:30:00", "03/01/96", 6400) + summary("08:15:00", 1280) +
         entry(3, "login", charles, "08:00:00", "03/02/96", 6400) +
         entry(4, "logout", "    ** estimated time **    ", "09:00:00", "03/04/96", 6400) + summary("02:30:00", 0) +
         entry(5, "login", ada, "09:00:00", "03/04/96", 6400) +
         "    6 logout  Ada Lovel\r\n" +  // cut short, and ended by a later run
         title_block("04/01/96", "10:00:00") +
         entry(1, "login", ada, "10:05:00", "04/01/96", 100) +
         entry(2, "logout", ada, "11:35:30", "04/01/96", 150) + summary("01:30:30", 50) +
         entry(3, "login", quoted, "23:50:00", "04/30/96", 150) +
         entry(4, "logout", quoted, "00:10:00", "05/01/96", 140) + summary("00:20:00", -10) +
         "    5 login   Ada Lovelace      ";  // the torn end
}

TEST(Reports, ManualsRecipesGiveTheFiguresOfTheTextLogAndNothingFromTornLines) {
  const std::vector<std::string> commands = recipes();
  struct Expected {
    const char *what;
    std::string from_two_journals;
  };
  // Times come from the summary lines, not from the clock: entries 3 and 4 lie 49 hours apart but
  // count 02:30:00. Ada's total is 08:15:00 + 01:30:30 = 09:45:30. A period over midnight counts
  // on its logout's day, here 1996-05-01.
  const std::vector<Expected> expected = {
      {"time per user",
       "Ada Lovelace\t09:45:30\nCharles \"Ch\" Babbage\t00:20:00\nCharles Babbage\t02:30:00\n"},
      {"time per day", "1996-03-01\t08:15:00\n1996-03-04\t02:30:00\n1996-04-01\t01:30:30\n1996-05-01\t00:20:00\n"},
      {"time per month", "1996-03\t10:45:00\n1996-04\t01:30:30\n1996-05\t00:20:00\n"},
      {"entries of one user",
       "    1 login   Ada Lovelace                   09:15:00   03/01/96   5120\n"
       "    2 logout  Ada Lovelace                   17:30:00   03/01/96   6400\n"
       "    5 login   Ada Lovelace                   09:00:00   03/04/96   6400\n"
       "    1 login   Ada Lovelace                   10:05:00   04/01/96   100\n"
       "    2 logout  Ada Lovelace                   11:35:30   04/01/96   150\n"},
      {"periods longer than an hour",
       "1996-03-01\t2\tAda Lovelace\t08:15:00\n1996-03-04\t4\tCharles Babbage\t02:30:00\n"
       "1996-04-01\t2\tAda Lovelace\t01:30:30\n"},
      {"CSV of the entries",
       "entry,event,user,date,time,size,seconds\n"
       "1,login,\"Ada Lovelace\",1996-03-01,09:15:00,5120,\n"
       "2,logout,\"Ada Lovelace\",1996-03-01,17:30:00,6400,29700\n"
       "3,login,\"Charles Babbage\",1996-03-02,08:00:00,6400,\n"
       "4,logout,\"** estimated time **\",1996-03-04,09:00:00,6400,9000\n"
       "5,login,\"Ada Lovelace\",1996-03-04,09:00:00,6400,\n"
       "1,login,\"Ada Lovelace\",1996-04-01,10:05:00,100,\n"
       "2,logout,\"Ada Lovelace\",1996-04-01,11:35:30,150,5430\n"
       "3,login,\"Charles \"\"Ch\"\" Babbage\",1996-04-30,23:50:00,150,\n"
       "4,logout,\"Charles \"\"Ch\"\" Babbage\",1996-05-01,00:10:00,140,1200\n"},
  };
  // Stops the test here, since the loop indexes the table by recipe.
  ASSERT_EQ(commands.size(), expected.size());

  TempDir dir;
  const std::string log = dir / "proj.log";
  const std::string csv_header = "entry,event,user,date,time,size,seconds\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    // In the C locale, so that sort orders by bytes; bounded, so a hang fails.
    const std::string run = "cd " + shell_quoted(dir.path) + " && LC_ALL=C timeout 20 sh -c " +
                            shell_quoted(commands[i]) + " 2>&1";
    // Written anew for each recipe, as the previous round left the torn line in the file.
    write_file(log, two_journals());
    ShellResult r = run_shell(run);
    EXPECT_EQ(r.status, 0) << expected[i].what;
    EXPECT_EQ(r.out, expected[i].from_two_journals) << expected[i].what << "\n" << commands[i];

    // Every field is whole; only the line end is missing, and that alone makes the line torn.
    write_file(log, "    1 login   Ada Lovelace                   09:15:00   03/01/96   5120");
    r = run_shell(run);
    EXPECT_EQ(r.status, 0) << expected[i].what;
    EXPECT_EQ(r.out, i + 1 == commands.size() ? csv_header : "") << expected[i].what << ": a torn line alone";
  }
}

}  // namespace
