/*
 * Tests the journal that records an upgrade as JSON lines and as plain stage messages, along with
 * the helpers for version lines and dates. The journal tests write to temporary streams, rewind
 * them and compare the text read back. Log and stage streams are tested separately, each with the
 * other left unset. The string and date helpers are run through tables of cases.
 */
#include "driver/journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/case_names.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

using test::PrintTo;

struct JsonCase {
  std::string name;
  std::string text;
  std::string json;
};

class JsonStringTest : public ::testing::TestWithParam<JsonCase> {};

// Every log value that comes from a file name or a version line depends on this escaping, since
// one bare quote would break the whole line.
TEST_P(JsonStringTest, QuotesAndEscapesWhatJsonCannotHoldAsItIs) {
  EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStringTest,
    ::testing::Values(JsonCase{"plain", "qel.vrs", "\"qel.vrs\""}, JsonCase{"empty", "", "\"\""},
                      JsonCase{"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      JsonCase{"line ends", "a\r\nb", "\"a\\u000d\\u000ab\""},
                      JsonCase{"end of file character", "\x1A", "\"\\u001a\""},
                      JsonCase{"delete", "\x7F", "\"\\u007f\""},
                      JsonCase{"UTF-8 kept", "m\xC3\xBC", "\"m\xC3\xBC\""}),
    test::NameFromMember<&JsonCase::name>{});

// The log's lines, read back from the file the journal wrote.
std::string LogOf(const std::function<void(Journal&)>& write) {
  Journal journal;
  journal.log = std::tmpfile();
  write(journal);
  // The C library requires a repositioning between writing and reading the same stream; this also
  // goes back to the first line.
  std::rewind(journal.log);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of 0xFF.
  for (int c = std::fgetc(journal.log); c != EOF; c = std::fgetc(journal.log)) text += static_cast<char>(c);
  std::fclose(journal.log);
  return text;
}

TEST(JournalTest, AFileWrittenIsLoggedWithTheSizeAndSha256OfItsBytes) {
  const test::ScratchDir scratch;
  test::WriteHostFile("abc.txt", "abc");
  // Only a file that was written or replaced gets a size and a hash. A removed file has no bytes
  // left to read and a directory has none, so those lines end after the name. The hash is the
  // well-known SHA-256 of abc.
  EXPECT_EQ(LogOf([](Journal& journal) {
              JournalFile(journal, FileChange::kReplaced, "./abc.txt");
              JournalFile(journal, FileChange::kRemoved, "gone.txt");
              JournalFile(journal, FileChange::kDirectoryMade, "sub");
            }),
            "{\"event\":\"file\",\"action\":\"replaced\",\"name\":\"abc.txt\",\"size\":3,"
            "\"sha256\":\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"}\n"
            "{\"event\":\"file\",\"action\":\"removed\",\"name\":\"gone.txt\"}\n"
            "{\"event\":\"file\",\"action\":\"directory\",\"name\":\"sub\"}\n");
}

TEST(JournalTest, TheLastLineHoldsTheOutcomeAndBothVersionLines) {
  const std::string log = LogOf([](Journal& journal) {
    JournalStep(journal, ProgramStep::kRunExtractor);
    // The version line contains quotes to show that it is escaped, and the absent one after the
    // run has to become null without quotes, not an empty string.
    JournalEnd(journal, "failed", 1, "QEL \"6.2\"", std::nullopt);
  });
  EXPECT_EQ(log.substr(0, log.find('\n') + 1),
            "{\"event\":\"step\",\"step\":1190,\"what\":\"running pkunzip -o qel62pls.zip > nul\"}\n");
  const std::string end = log.substr(log.find('\n') + 1);
  // The comparison ends at the seconds, whose value depends on the clock.
  EXPECT_EQ(end.rfind("{\"event\":\"end\",\"outcome\":\"failed\",\"status\":1,\"before\":\"QEL \\\"6.2\\\"\","
                      "\"after\":null,\"seconds\":",
                      0),
            0u)
      << end;
  EXPECT_EQ(end.back(), '\n');
}

TEST(JournalTest, TheStageLinesNameTheProgramAndNothingGoesWhereNoStreamIs) {
  // log is left as constructed, so the step and the note have to reach stages without a log stream
  // to write to.
  Journal journal;
  journal.programName = "upgr62.exe";
  journal.stages = std::tmpfile();
  JournalStep(journal, ProgramStep::kDeleteArchive);
  JournalNote(journal, "already upgraded");
  std::rewind(journal.stages);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, journal.stages), nullptr);
  EXPECT_STREQ(line, "upgr62.exe: deleting qel62pls.zip\n");
  ASSERT_NE(std::fgets(line, sizeof line, journal.stages), nullptr);
  EXPECT_STREQ(line, "upgr62.exe: already upgraded\n");
  std::fclose(journal.stages);
}

TEST(JournalTest, TheFirstLineOfAVersionFileEndsAtCrOrTheEndOfFileCharacter) {
  const test::ScratchDir scratch;
  test::WriteHostFile("a.vrs", "QEL 6.2\r\nsecond\r\n");
  // A line feed alone does not end the line, so it stays in the result, while 0x1A cuts off
  // everything after it. A file that is not there gives nullopt, which keeps it apart from an
  // empty first line.
  test::WriteHostFile("b.vrs", "QEL\n6.2\x1Arest");
  EXPECT_EQ(FirstLineOfFile("a.vrs"), "QEL 6.2");
  EXPECT_EQ(FirstLineOfFile("b.vrs"), "QEL\n6.2");
  EXPECT_EQ(FirstLineOfFile("missing.vrs"), std::nullopt);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// days counts from 1 January 1970 and is negative for earlier dates.
struct DateCase {
  std::string name;
  std::int64_t days;
  int year, month, day;
};

class CivilDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(CivilDateTest, CountsDaysAsTheCalendarDoes) {
  // Zero is neither a month nor a day, so a result that CivilDate failed to set would show up.
  int year = 0;
  int month = 0;
  int day = 0;
  CivilDate(GetParam().days, year, month, day);
  EXPECT_EQ(year, GetParam().year);
  EXPECT_EQ(month, GetParam().month);
  EXPECT_EQ(day, GetParam().day);
}

// 1 January 2000 is day 10957, that is 30 * 365 + 7 leap days, and 59 days on is 29 February, day
// 11016. 1 January 2100 is day 47482; the same 59 days lead to 1 March, as 2100 is not a leap
// year. The negative cases catch division that rounds towards zero: -306 is 1 March 1969.
INSTANTIATE_TEST_SUITE_P(Days, CivilDateTest,
                         ::testing::Values(DateCase{"the epoch", 0, 1970, 1, 1},
                                           DateCase{"the day before", -1, 1969, 12, 31},
                                           DateCase{"a leap day of a century", 11016, 2000, 2, 29},
                                           DateCase{"after it", 11017, 2000, 3, 1},
                                           DateCase{"no leap day in 2100", 47541, 2100, 3, 1},
                                           DateCase{"new year 2027", 20819, 2027, 1, 1},
                                           DateCase{"before the epoch by a leap year", -306, 1969, 3, 1}),
                         test::NameFromMember<&DateCase::name>{});

}  // namespace
}  // namespace qel
