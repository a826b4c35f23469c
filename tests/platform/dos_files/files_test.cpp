// The file services: modes, the error numbers and what raises them, text and
// binary rules, and the buffer between the program and the host.
#include "platform/dos_files/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_files/file_table.h"
#include "platform/dos_files/posix/host_errors.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"
#include "support/case_names.h"

namespace qel {
namespace {

using test::ReadHostFile;
using test::WriteHostFile;

// Exercises the file services through file numbers and compares the outcome with what the host
// directory then holds. Most failures are checked by running an action through this helper, which
// turns a RuntimeError into its number and gives 0 when nothing was raised. Tables drive the error
// numbers, line splitting, full-disk and pipe cases; the rest are sequences in which the order of
// reads, writes and seeks matters because they share a buffer. Cases that could kill or block the
// process, or that lower its limits, run in a child whose exit code carries the error number.
int ErrorNumberOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RuntimeError& error) {
    return error.number();
  }
  return 0;
}

// The braces pick the iterator-range constructor, since the iterators do not convert to bytes. An
// embedded zero byte is kept, as the view carries its own length.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The result is always count bytes long, even past the end of the file. The buffer starts as EEh
// so that a byte ReadBytes failed to fill shows up as wrong instead of passing for zero fill.
std::string ReadAll(int number, std::size_t count) {
  std::vector<std::uint8_t> into(count, 0xEE);
  ReadBytes(number, into);
  return {into.begin(), into.end()};
}

// A test name from a case's description.
std::string CaseName(std::string name) {
  // GoogleTest accepts only letters, digits and underscores here. The cast is needed because
  // isalnum is undefined for a negative char.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// ASSERT_EQ returns from the function it stands in, so a failure here ends this helper and not the
// calling test, though the test is still marked as failed.
void MakeReadOnly(const char* hostPath) { ASSERT_EQ(chmod(hostPath, 0444), 0); }

class FilesTest : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

// --- every error number and a condition that raises it ----------------------

struct ErrorCase {
  // Serves as the failure message and, through CaseName, as the test's name, so two descriptions
  // must differ in more than punctuation.
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they work with
  // literal names and numbers on the files SetUp makes.
  void (*action)();
  int number;
};

class FileErrors : public FilesTest, public ::testing::WithParamInterface<ErrorCase> {
 protected:
  // Runs anew for each case in a fresh scratch directory, so a case may create or empty files
  // without affecting the next.
  void SetUp() override {
    WriteHostFile("plain.txt", "line\r\n");
    WriteHostFile("locked.txt", "old");
    MakeReadOnly("locked.txt");
    ASSERT_EQ(mkdir("folder", 0755), 0);
  }
};

// No error counts as 0, so an action that unexpectedly succeeds fails here as well.
TEST_P(FileErrors, RaiseTheirNumber) {
  EXPECT_EQ(ErrorNumberOf(GetParam().action), GetParam().number) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileErrors,
    ::testing::Values(
        ErrorCase{"input of a missing file", [] { OpenFile("missing.txt", FileMode::kInput, 1); },
                  kFileNotFound},
        ErrorCase{"binary read-only never creates",
                  [] { OpenFile("missing.bin", FileMode::kBinaryReadOnly, 1); }, kFileNotFound},
        ErrorCase{"a missing directory", [] { OpenFile("nodir\\x.txt", FileMode::kOutput, 1); },
                  kPathNotFound},
        ErrorCase{"a file where a directory should be",
                  [] { OpenFile("plain.txt\\x.txt", FileMode::kInput, 1); }, kPathNotFound},
        ErrorCase{"output over a read-only file", [] { OpenFile("locked.txt", FileMode::kOutput, 1); },
                  kPathFileAccess},
        ErrorCase{"append to a read-only file", [] { OpenFile("locked.txt", FileMode::kAppend, 1); },
                  kPathFileAccess},
        ErrorCase{"binary write to a read-only file",
                  [] {
                    // The open succeeds, because binary mode falls back to reading a read-only
                    // file; it is the write that is refused. Output and append are refused at the
                    // open instead.
                    OpenFile("locked.txt", FileMode::kBinary, 1);
                    WriteBytes(1, Bytes("x"));
                  },
                  kPathFileAccess},
        ErrorCase{"binary write to a file opened read-only",
                  [] {
                    // Here the file itself is writable, so the refusal comes from the mode it was
                    // opened in.
                    OpenFile("plain.txt", FileMode::kBinaryReadOnly, 1);
                    WriteBytes(1, Bytes("x"));
                  },
                  kPathFileAccess},
        ErrorCase{"input of a directory", [] { OpenFile("folder", FileMode::kInput, 1); }, kPathFileAccess},
        ErrorCase{"output onto a directory", [] { OpenFile("folder", FileMode::kOutput, 1); },
                  kPathFileAccess},
        ErrorCase{"a name ending in a separator is a directory",
                  [] { OpenFile("newdir\\", FileMode::kOutput, 1); }, kPathFileAccess},
        ErrorCase{"a name with a zero byte",
                  [] { OpenFile(std::string_view("plain.txt\0x", 11), FileMode::kInput, 1); },
                  kPathFileAccess},
        ErrorCase{"file number 0", [] { OpenFile("plain.txt", FileMode::kInput, 0); }, kBadFileNumber},
        ErrorCase{"file number 256", [] { OpenFile("plain.txt", FileMode::kInput, 256); }, kBadFileNumber},
        ErrorCase{"a number already open",
                  [] {
                    OpenFile("plain.txt", FileMode::kInput, 3);
                    // Names another file, which could be opened, so that number 3 being taken is
                    // the only reason to fail.
                    OpenFile("other.txt", FileMode::kOutput, 3);
                  },
                  kBadFileNumber},
        ErrorCase{"a read from a number not open", [] { ReadLine(7); }, kBadFileNumber},
        ErrorCase{"closing number 300", [] { CloseFile(300); }, kBadFileNumber},
        ErrorCase{"a line read of a binary file",
                  [] {
                    OpenFile("plain.txt", FileMode::kBinary, 1);
                    ReadLine(1);
                  },
                  kBadFileMode},
        ErrorCase{"a line read of an output file",
                  [] {
                    OpenFile("new.txt", FileMode::kOutput, 1);
                    ReadLine(1);
                  },
                  kBadFileMode},
        ErrorCase{"text written to an input file",
                  [] {
                    OpenFile("plain.txt", FileMode::kInput, 1);
                    WriteText(1, "x");
                  },
                  kBadFileMode},
        ErrorCase{"text written to a binary file",
                  [] {
                    OpenFile("plain.txt", FileMode::kBinary, 1);
                    // A line end is text output like any other, so it needs an output or append
                    // file too.
                    WriteLineEnd(1);
                  },
                  kBadFileMode},
        ErrorCase{"binary read of an input file",
                  [] {
                    OpenFile("plain.txt", FileMode::kInput, 1);
                    ReadAll(1, 1);
                  },
                  kBadFileMode},
        ErrorCase{"binary write to an append file",
                  [] {
                    OpenFile("plain.txt", FileMode::kAppend, 1);
                    WriteBytes(1, Bytes("x"));
                  },
                  kBadFileMode},
        ErrorCase{"end-of-file test of an output file",
                  [] {
                    OpenFile("new.txt", FileMode::kOutput, 1);
                    AtEndOfFile(1);
                  },
                  kBadFileMode},
        ErrorCase{"committing a file that is no replacement",
                  [] {
                    OpenFile("plain.txt", FileMode::kBinary, 1);
                    CommitReplacement(1);
                  },
                  kBadFileMode},
        ErrorCase{"a line read at the end",
                  [] {
                    OpenFile("plain.txt", FileMode::kInput, 1);
                    // Takes the only line of plain.txt, so the second read is the one that meets
                    // the end.
                    ReadLine(1);
                    ReadLine(1);
                  },
                  kInputPastEnd},
        ErrorCase{"a negative position",
                  [] {
                    OpenFile("plain.txt", FileMode::kBinary, 1);
                    SetPosition(1, -1);
                  },
                  kBadPosition},
        ErrorCase{"a copy of a negative count",
                  [] {
                    OpenFile("plain.txt", FileMode::kBinary, 1);
                    OpenFile("copy.txt", FileMode::kBinary, 2);
                    CopyBetweenFiles(1, 2, -1);
                  },
                  kIllegalFunctionCall},
        ErrorCase{"replacing a read-only file", [] { OpenReplacement("locked.txt", 1); }, kPathFileAccess},
        ErrorCase{"replacing in a missing directory", [] { OpenReplacement("nodir\\x.txt", 1); },
                  kPathNotFound},
        ErrorCase{"replacing a directory", [] { OpenReplacement("folder", 1); }, kPathFileAccess},
        ErrorCase{"a delete that matches nothing", [] { DeleteFiles("*.zip"); }, kFileNotFound},
        ErrorCase{"deleting a directory by name", [] { DeleteFiles("folder"); }, kFileNotFound},
        ErrorCase{"a delete in a missing directory", [] { DeleteFiles("nodir\\*.*"); }, kPathNotFound},
        ErrorCase{"deleting a read-only file", [] { DeleteFiles("locked.txt"); }, kPathFileAccess},
        ErrorCase{"making an existing directory", [] { MakeDirectory("folder"); }, kPathFileAccess},
        ErrorCase{"making a directory where a file is", [] { MakeDirectory("plain.txt"); }, kPathFileAccess},
        ErrorCase{"making a directory in a missing one", [] { MakeDirectory("nodir\\sub"); }, kPathNotFound}),
    [](const auto& testCase) { return CaseName(testCase.param.what); });

// Checks the mapping twice: known errors against fixed answers, then the table itself for
// duplicates, for numbers outside the expected DOS set and for entries without useful advice.
TEST(HostErrors, MapToTheDosNumbers) {
  struct Expected {
    int hostError;
    int number;
    // Used when the directory that should hold the name is missing. ENOENT is the one listed error
    // where this matters: file not found becomes path not found.
    int numberWhenParentMissing;
  };
  const Expected expected[] = {
      {ENOENT, kFileNotFound, kPathNotFound},
      {ENOTDIR, kPathNotFound, kPathNotFound},
      {EACCES, kPathFileAccess, kPathFileAccess},
      {EPERM, kPathFileAccess, kPathFileAccess},
      {EROFS, kPathFileAccess, kPathFileAccess},
      {EISDIR, kPathFileAccess, kPathFileAccess},
      {EEXIST, kPathFileAccess, kPathFileAccess},
      {ENOSPC, kDiskFull, kDiskFull},
      {EDQUOT, kDiskFull, kDiskFull},
      {EFBIG, kDiskFull, kDiskFull},
  };
  for (const Expected& e : expected) {
    // The second argument says whether the parent directory exists; the line below asks again with
    // it missing.
    EXPECT_EQ(ErrorNumberForHostError(e.hostError, true), e.number) << "errno " << e.hostError;
    EXPECT_EQ(ErrorNumberForHostError(e.hostError, false), e.numberWhenParentMissing)
        << "errno " << e.hostError;
  }
  const std::set<int> dosNumbers = {kIllegalFunctionCall, kBadFileNumber,  kFileNotFound,
                                    kBadFileMode,         kDiskFull,       kInputPastEnd,
                                    kBadPosition,         kPathFileAccess, kPathNotFound};
  std::set<int> seen;
  for (const HostErrorMapping& mapping : HostErrorTable()) {
    // insert reports false in its second member when the value was already there, so an error
    // listed twice is caught instead of one entry hiding the other.
    EXPECT_TRUE(seen.insert(mapping.hostError).second) << "errno " << mapping.hostError << " twice";
    EXPECT_TRUE(dosNumbers.contains(mapping.number)) << "errno " << mapping.hostError;
    EXPECT_TRUE(dosNumbers.contains(mapping.numberWhenParentMissing)) << "errno " << mapping.hostError;
  }
  // An error with no entry in the table still gets a DOS number, so callers need no case of their
  // own for it.
  EXPECT_EQ(ErrorNumberForHostError(EHOSTDOWN, true), kPathFileAccess) << "an unlisted error";
  for (const HostErrorMapping& mapping : HostErrorTable()) {
    EXPECT_GT(std::strlen(mapping.advice), 10u) << "errno " << mapping.hostError << " tells the user nothing to do";
  }
}

// The detail of a host error says what failed, on which file, why, and what
// the user can do.
TEST_F(FilesTest, AHostErrorSaysWhatFailedWhyAndWhatToDo) {
  try {
    RaiseHostError(EROFS, "qel62pls.cod", "open", ErrorSite::kOpenForWriting);
    // Reached only if RaiseHostError returns; without it the test would pass when nothing is
    // raised.
    FAIL() << "nothing raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), kPathFileAccess);
    // The detail is built as cannot, the operation, the file, a colon, the host's text, a
    // semicolon and the advice. It goes through strerror so that the wording matches the host's.
    EXPECT_EQ(error.detail(), std::string("cannot open qel62pls.cod: ") + std::strerror(EROFS) + "; " +
                                AdviceForHostError(EROFS));
    EXPECT_NE(error.detail().find("Read-only file system; mount the product's disk writable"), std::string::npos);
  }
  EXPECT_STRNE(AdviceForHostError(EHOSTDOWN), "") << "an unlisted error";
}

// --- modes and file numbers --------------------------------------------------

TEST_F(FilesTest, OutputEmptiesAndAppendWritesAtTheEnd) {
  WriteHostFile("log.txt", "old text");
  OpenFile("log.txt", FileMode::kOutput, 1);
  WriteText(1, "one");
  WriteLineEnd(1);
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("log.txt"), "one\r\n");

  OpenFile("log.txt", FileMode::kAppend, 1);
  // Append starts at the end of what is there: one and its CR LF make 5 bytes, and positions count
  // from 0.
  EXPECT_EQ(FilePosition(1), 5);
  WriteText(1, "two");
  CloseFile(1);
  // Append creates a missing file, where input would raise file not found.
  OpenFile("fresh.txt", FileMode::kAppend, 2);
  WriteText(2, "new");
  CloseFile(2);
  EXPECT_EQ(ReadHostFile("log.txt"), "one\r\ntwo");
  EXPECT_EQ(ReadHostFile("fresh.txt"), "new");
}

TEST_F(FilesTest, BinaryCreatesAndReadsBackWhatItWrote) {
  OpenFile("data.bin", FileMode::kBinary, 1);
  WriteBytes(1, Bytes("hello"));
  // Goes back over bytes just written and not yet closed: from position 1, three bytes give ell
  // and leave the position at 4, while the length stays 5.
  SetPosition(1, 1);
  EXPECT_EQ(ReadAll(1, 3), "ell");
  EXPECT_EQ(FilePosition(1), 4);
  EXPECT_EQ(FileLength(1), 5);
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("data.bin"), "hello");
}

// Checked from the mode bits, so it holds for root as for anyone.
TEST_F(FilesTest, BinaryOpensAReadOnlyFileForReadingOnly) {
  WriteHostFile("locked.bin", "abc");
  MakeReadOnly("locked.bin");
  OpenFile("locked.bin", FileMode::kBinary, 1);
  EXPECT_EQ(ReadAll(1, 3), "abc");
  EXPECT_EQ(ErrorNumberOf([] { WriteBytes(1, Bytes("x")); }), kPathFileAccess);
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("locked.bin"), "abc");
}

TEST_F(FilesTest, NumbersAreTakenLowestFirstAndFreedByClose) {
  EXPECT_EQ(FreeFileNumber(), 1);
  OpenFile("a.txt", FileMode::kOutput, 1);
  OpenFile("b.txt", FileMode::kOutput, 2);
  EXPECT_EQ(FreeFileNumber(), 3);
  CloseFile(1);
  EXPECT_EQ(FreeFileNumber(), 1);
  CloseFile(1);  // already free: nothing happens
  // 255 is the highest valid number. Taking it must not affect which number is handed out next,
  // which is still the lowest free one.
  OpenFile("c.txt", FileMode::kOutput, 255);
  // Written just before CloseAllFiles, which therefore has to put out text still held in a buffer
  // as well as free the number.
  WriteText(2, "kept");
  CloseAllFiles();
  EXPECT_EQ(FreeFileNumber(), 1);
  EXPECT_EQ(ErrorNumberOf([] { WriteText(2, "x"); }), kBadFileNumber);
  EXPECT_EQ(ReadHostFile("b.txt"), "kept");
}

TEST_F(FilesTest, AllNumbersInUse) {
  // The null device may be open under many numbers at once, so the table is filled without making
  // 255 files.
  for (int number = 1; number <= 255; ++number) OpenFile("nul", FileMode::kOutput, number);
  // With no number left there is nothing valid to return, so the call raises an error instead of
  // giving 0.
  EXPECT_EQ(ErrorNumberOf([] { FreeFileNumber(); }), kBadFileNumber);
}

// --- text rules --------------------------------------------------------------

struct LineCase {
  const char* what;
  // Made from a literal, so it ends at the first zero byte; the cases use 1Ah but no zero.
  std::string_view content;
  std::vector<std::string> lines;
};

class LineReads : public FilesTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineReads, SplitAtLineEndsAndStopAtTheMark) {
  const LineCase& c = GetParam();
  WriteHostFile("text.txt", c.content);
  OpenFile("text.txt", FileMode::kInput, 1);
  std::vector<std::string> lines;
  while (!AtEndOfFile(1)) lines.push_back(ReadLine(1));
  EXPECT_EQ(lines, c.lines) << c.what;
  // Reading on after the end must raise an error, also where 1Ah ended the text and bytes still
  // follow it in the file.
  EXPECT_EQ(ErrorNumberOf([] { ReadLine(1); }), kInputPastEnd) << c.what;
}

// CR LF is the only pair that counts as one end; LF followed by CR is two, which gives an empty
// line between them. At 1Ah an unfinished line is still returned, so ab is kept and cd dropped,
// but a mark at the start of a line adds no empty line. The literals are split after \x1A because
// a hex escape would otherwise swallow the following b or c as further digits.
INSTANTIATE_TEST_SUITE_P(
    Files, LineReads,
    ::testing::Values(LineCase{"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
                      LineCase{"CR alone ends a line", "a\rb", {"a", "b"}},
                      LineCase{"a last line without an end", "a\r\nlast", {"a", "last"}},
                      LineCase{"LF alone ends a line, as Unix editors write it", "a\nb\n", {"a", "b"}},
                      LineCase{"CR LF, CR and LF mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
                      LineCase{"LF right after CR LF is an empty line", "a\r\n\nb", {"a", "", "b"}},
                      LineCase{"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
                      LineCase{"empty lines", "\r\n\r\n", {"", ""}},
                      LineCase{"1Ah ends the file",
                               "a\r\n\x1A"
                               "b\r\n",
                               {"a"}},
                      LineCase{"1Ah ends a line",
                               "ab\x1A"
                               "cd",
                               {"ab"}},
                      LineCase{"an empty file", "", {}}),
    test::NameFromMember<&LineCase::what>{});

TEST_F(FilesTest, LinesCrossTheBuffer) {
  // The CR is the buffer's last byte and its LF the first of the next fill.
  const std::string first(kFileBufferBytes - 1, 'x');
  WriteHostFile("long.txt", first + "\r\nsecond\r\n");
  OpenFile("long.txt", FileMode::kInput, 1);
  // The reader has to look into the next fill for the LF. If it ended the line at the CR and
  // forgot about it, the LF would come back as an empty line before second.
  EXPECT_EQ(ReadLine(1), first);
  EXPECT_EQ(ReadLine(1), "second");
  EXPECT_TRUE(AtEndOfFile(1));
}

TEST_F(FilesTest, NullDeviceTakesWritesAndIsAlwaysAtItsEnd) {
  OpenFile("NUL", FileMode::kOutput, 1);
  WriteText(1, "gone");
  CloseFile(1);
  OpenFile("nul.txt", FileMode::kInput, 1);
  EXPECT_TRUE(AtEndOfFile(1));
  EXPECT_EQ(ErrorNumberOf([] { ReadLine(1); }), kInputPastEnd);
  OpenFile("Nul", FileMode::kBinary, 2);
  // Nothing can be read from the null device, so the whole request is zero fill, as for any read
  // past the end of a file.
  EXPECT_EQ(ReadAll(2, 3), std::string(3, '\0'));
  EXPECT_EQ(FileLength(2), 0);
  CloseAllFiles();
  // Checked under both spellings used above, since a name not recognised as the device would have
  // created a file.
  EXPECT_FALSE(std::filesystem::exists("NUL"));
  EXPECT_FALSE(std::filesystem::exists("nul.txt"));
}

// --- binary rules and the buffer ---------------------------------------------

TEST_F(FilesTest, ReadsPastTheEndAreZeroFilled) {
  WriteHostFile("short.bin", "abc");
  OpenFile("short.bin", FileMode::kBinaryReadOnly, 1);
  EXPECT_EQ(ReadAll(1, 5), std::string("abc\0\0", 5));
  // The position moves by the number of bytes asked for, not by the 3 that existed. The same holds
  // for a read that starts past the end: from 10, two bytes lead to 12.
  EXPECT_EQ(FilePosition(1), 5);
  SetPosition(1, 10);
  EXPECT_EQ(ReadAll(1, 2), std::string(2, '\0'));
  EXPECT_EQ(FilePosition(1), 12);
  EXPECT_TRUE(AtEndOfFile(1));
  // Being at the end depends on the current position alone, so moving back inside the file clears
  // it.
  SetPosition(1, 2);
  EXPECT_FALSE(AtEndOfFile(1));
  EXPECT_EQ(ReadAll(1, 1), "c");
}

TEST_F(FilesTest, LargeReadsPastTheEndAreZeroFilled) {
  std::string content(kFileBufferBytes + 1000, '\0');
  // The letters are never zero, so any zero byte read back must be fill.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  WriteHostFile("big.bin", content);
  OpenFile("big.bin", FileMode::kBinary, 1);
  SetPosition(1, 500);
  // Asks for two buffers' worth, more than the file holds, so a single request has to combine the
  // file's remaining bytes with zero fill.
  const std::string read = ReadAll(1, 2 * kFileBufferBytes);
  EXPECT_EQ(read.substr(0, content.size() - 500), content.substr(500));
  // Starts looking where the file's bytes stop: 500 were skipped by the seek, so the fill begins
  // at the content's size less 500.
  EXPECT_EQ(read.find_first_not_of('\0', content.size() - 500), std::string::npos);
  EXPECT_EQ(FilePosition(1), 500 + static_cast<std::int64_t>(2 * kFileBufferBytes));
}

TEST_F(FilesTest, AWriteOverBytesReadAheadIsReadBack) {
  WriteHostFile("patch.bin", "0123456789");
  OpenFile("patch.bin", FileMode::kBinary, 1);
  EXPECT_EQ(ReadAll(1, 2), "01");  // the rest of the file is now in the buffer
  // Lands at position 2, on bytes the buffer already holds. If the buffer kept its old copy, the
  // read below would return 23 in place of ab.
  WriteBytes(1, Bytes("ab"));
  SetPosition(1, 0);
  EXPECT_EQ(ReadAll(1, 10), "01ab456789");
}

// Writes and reads of many sizes at many positions, against a plain model of
// the file: what is read always matches what was written, also across the
// buffer's edges and past the end.
TEST_F(FilesTest, BufferedWritesAndReadsAgree) {
  std::vector<std::uint8_t> model;
  OpenFile("mixed.bin", FileMode::kBinary, 1);
  // A fixed seed repeats the same steps in each run, so a failure at a given step can be
  // reproduced.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The lowest bits of
    // such a sequence repeat after a few draws, so the next line shifts them away before taking
    // the remainder.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  // Two of the sizes sit just below and just above the buffer's size, where a request changes from
  // fitting to not fitting.
  const std::size_t sizes[] = {1, 667, 32000, kFileBufferBytes - 3, kFileBufferBytes + 5, 300000};
  for (int step = 0; step < 200; ++step) {
    const std::size_t size = sizes[next(std::size(sizes))];
    // Goes up to 1999 bytes past the end, so that writes leave gaps and reads start beyond the
    // file.
    const std::size_t position = next(static_cast<std::uint32_t>(model.size() + 2000));
    SetPosition(1, static_cast<std::int64_t>(position));
    if (next(2) == 0) {
      std::vector<std::uint8_t> bytes(size);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(next(256));
      WriteBytes(1, bytes);
      // Bytes skipped by a write past the end become zero. With a model of 100 bytes, a write of
      // 10 at 150 makes it 160 long, with 50 zeros between. Reads never lengthen it.
      if (model.size() < position + size) model.resize(position + size, 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(position));
    } else {
      std::vector<std::uint8_t> read(size, 0xEE);
      ReadBytes(1, read);
      std::vector<std::uint8_t> expected(size, 0);
      // Stops at the model's end and leaves the remainder zero, which is what a read past the end
      // must return.
      for (std::size_t i = 0; i < size && position + i < model.size(); ++i) expected[i] = model[position + i];
      ASSERT_EQ(read, expected) << "step " << step << ": " << size << " bytes at " << position;
    }
    ASSERT_EQ(FilePosition(1), static_cast<std::int64_t>(position + size));
    ASSERT_EQ(FileLength(1), static_cast<std::int64_t>(model.size())) << "step " << step;
  }
  CloseFile(1);
  // Compares the host file after the close, since the checks in the loop see it only through the
  // buffer.
  EXPECT_EQ(ReadHostFile("mixed.bin"), std::string(model.begin(), model.end()));
}

// The counts of read and write system calls of this process, from /proc.
struct SystemCalls {
  // Stays -1 where /proc/self/io cannot be opened or lacks the entry, and the test uses that to
  // skip itself.
  long reads = -1;
  long writes = -1;
};

SystemCalls CountSystemCalls() {
  // The reads made on this file count as well, so the difference between two samples can include a
  // few that are not the file services'. The limits in the test have to leave room for them.
  std::ifstream io("/proc/self/io");
  SystemCalls calls;
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") calls.reads = value;
    if (key == "syscw:") calls.writes = value;
  }
  return calls;
}

TEST_F(FilesTest, SmallReadsAndWritesShareSystemCalls) {
  if (CountSystemCalls().reads < 0) GTEST_SKIP() << "the host does not count system calls";
  const std::vector<std::uint8_t> block(667, 'q');
  OpenFile("blocks.bin", FileMode::kBinary, 1);
  SystemCalls before = CountSystemCalls();
  // 150 blocks of 667 bytes are 100,050 bytes. Passed straight through they would cost 150 system
  // calls, so the limit of 3 shows that they are gathered first.
  for (int i = 0; i < 150; ++i) WriteBytes(1, block);
  SystemCalls after = CountSystemCalls();
  EXPECT_LE(after.writes - before.writes, 3) << "150 writes of 667 bytes";

  SetPosition(1, 0);
  std::vector<std::uint8_t> into(667);
  before = CountSystemCalls();
  for (int i = 0; i < 150; ++i) ReadBytes(1, into);
  std::vector<std::uint8_t> large(32000);
  SetPosition(1, 0);
  // These three reads cover 96,000 bytes, all within the 100,050 just read, and still count
  // towards the same limit of 8.
  for (int i = 0; i < 3; ++i) ReadBytes(1, large);
  after = CountSystemCalls();
  EXPECT_LE(after.reads - before.reads, 8) << "150 reads of 667 bytes and 3 of 32,000";
  EXPECT_EQ(std::count(into.begin(), into.end(), 'q'), 667);
}

// Reads past the buffer see what the buffered ones see, written bytes
// included, zero-fill past the end, and leave the buffer's bytes valid.
TEST_F(FilesTest, AReadPastTheBufferSeesWhatABufferedReadSees) {
  std::string bytes(300000, '\0');
  // Neighbouring bytes always differ and the pattern repeats only every 256 bytes, so a read from
  // a slightly wrong offset is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  WriteHostFile("data.bin", bytes);
  OpenFile("data.bin", FileMode::kBinary, 1);
  std::vector<std::uint8_t> buffered(124);
  std::vector<std::uint8_t> past(124);
  // The third position makes the 124 bytes run across offset 131072. The last one leaves 50 bytes
  // of file and 74 of zero fill.
  for (const std::int64_t at : {0, 1000, 131072 - 60, 299950}) {
    SetPosition(1, at);
    ReadBytes(1, buffered);
    // The buffered read has moved the position on, so it is set back for both reads to start at
    // the same byte.
    SetPosition(1, at);
    ReadBytesPastBuffer(1, past);
    EXPECT_EQ(past, buffered) << at;
    EXPECT_EQ(FilePosition(1), at + 124) << at;
  }
  // A write waiting in the buffer is seen.
  SetPosition(1, 10);
  WriteBytes(1, std::vector<std::uint8_t>(4, 'w'));
  // Starts two bytes before the write at 10, so the four written bytes are expected at indexes 2
  // to 5 of the result.
  SetPosition(1, 8);
  ReadBytesPastBuffer(1, past);
  EXPECT_EQ(std::string(past.begin() + 2, past.begin() + 6), "wwww");
  CloseFile(1);
}

// --- a full disk, as a file-size limit in a child process --------------------

struct FullDiskCase {
  const char* what;
  void (*writes)();
};

class FullDisk : public FilesTest, public ::testing::WithParamInterface<FullDiskCase> {};

// 5000 bytes exceed the child's limit of 1000 yet are few enough to be held in the buffer, so the
// error is expected from a later call.
void WriteOverLimit(int number) { WriteBytes(number, std::vector<std::uint8_t>(5000, 'x')); }

// The child process exits with the error number its writes met (0 for none);
// a process killed by the host's file-size signal fails the test.
[[noreturn]] void RunWithFileSizeLimit(void (*writes)()) {
  // Lowers the limit in the child that EXPECT_EXIT starts, so the test process and the tests after
  // it keep their own.
  test::LimitFileSizes(1000);
  int number = 0;
  try {
    writes();
  } catch (const RuntimeError& error) {
    number = error.number();
  }
  // Ends the child at once, without running destructors or exit handlers that could close files
  // and meet the limit again. An exit status keeps only 8 bits, which is enough for 61.
  _exit(number);
}

TEST_P(FullDisk, IsErrorSixtyOne) {
  // Made in the parent, before any limit applies; in the child a file of this size could no longer
  // be written.
  WriteHostFile("source.bin", std::string(5000, 's'));
  EXPECT_EXIT(RunWithFileSizeLimit(GetParam().writes), ::testing::ExitedWithCode(kDiskFull), "")
      << GetParam().what;
}

// Bytes held back are accepted at first, so the full disk has to be reported by whichever call
// next puts them on the host. The cases go through these calls one by one, because dropping the
// error in any of them would lose data without notice.
INSTANTIATE_TEST_SUITE_P(Files, FullDisk,
                         ::testing::Values(FullDiskCase{"a write larger than the buffer",
                                                        [] {
                                                          OpenFile("big.bin", FileMode::kBinary, 1);
                                                          // One byte more than the buffer can hold, so this
                                                          // write has to go to the host itself.
                                                          WriteBytes(1, std::vector<std::uint8_t>(
                                                                            kFileBufferBytes + 1, 'x'));
                                                        }},
                                           FullDiskCase{"flushed at the close",
                                                        [] {
                                                          OpenFile("out.bin", FileMode::kBinary, 1);
                                                          WriteOverLimit(1);
                                                          CloseFile(1);
                                                        }},
                                           FullDiskCase{"flushed at a set position",
                                                        [] {
                                                          OpenFile("out.bin", FileMode::kBinary, 1);
                                                          WriteOverLimit(1);
                                                          SetPosition(1, 0);
                                                        }},
                                           FullDiskCase{"flushed before a read",
                                                        [] {
                                                          OpenFile("out.bin", FileMode::kBinary, 1);
                                                          WriteOverLimit(1);
                                                          ReadAll(1, 1);
                                                        }},
                                           FullDiskCase{"flushed for the length",
                                                        [] {
                                                          OpenFile("out.bin", FileMode::kBinary, 1);
                                                          WriteOverLimit(1);
                                                          FileLength(1);
                                                        }},
                                           FullDiskCase{"text output",
                                                        [] {
                                                          OpenFile("out.txt", FileMode::kOutput, 1);
                                                          WriteText(1, std::string(5000, 't'));
                                                          CloseFile(1);
                                                        }},
                                           FullDiskCase{"a copy between files",
                                                        [] {
                                                          OpenFile("source.bin", FileMode::kBinaryReadOnly,
                                                                   1);
                                                          OpenFile("copy.bin", FileMode::kBinary, 2);
                                                          // Reading the 5000 source bytes is not limited; it
                                                          // is the copy, growing past 1000 bytes, that has to
                                                          // fail.
                                                          CopyBetweenFiles(1, 2, 5000);
                                                        }},
                                           FullDiskCase{"a replacement committed",
                                                        [] {
                                                          OpenReplacement("whole.bin", 1);
                                                          WriteOverLimit(1);
                                                          CommitReplacement(1);
                                                        }}),
                         [](const auto& testCase) { return CaseName(testCase.param.what); });

// The child exits with 61 only if the commit failed so and left the old file
// alone, with no temporary file beside it.
void FailCommitUnderLimit() {
  test::LimitFileSizes(1000);
  const int number = ErrorNumberOf([] {
    OpenReplacement("whole.bin", 1);
    WriteOverLimit(1);
    CommitReplacement(1);
  });
  // Counts the directory's entries; 1 means whole.bin is alone and the temporary file is gone.
  const auto entries =
      std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
  // Code 1 reports a damaged old file or a leftover entry. A commit that wrongly succeeded has
  // already changed the file, so it ends up here too.
  _exit(ReadHostFile("whole.bin") == "old" && entries == 1 ? number : 1);
}

TEST_F(FilesTest, FailedCommitLeavesTheOldFile) {
  WriteHostFile("whole.bin", "old");
  EXPECT_EXIT(FailCommitUnderLimit(), ::testing::ExitedWithCode(kDiskFull), "");
}

// --- copies between files ----------------------------------------------------

TEST_F(FilesTest, CopyHonoursPositionsAndBuffers) {
  std::string source(300000, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7);
  WriteHostFile("source.bin", source);
  // 104 bytes, of which those after HEAD are due to be overwritten by the copy while a stale
  // version of them may be in the buffer.
  WriteHostFile("target.bin", "HEAD" + std::string(100, 'o'));
  OpenFile("source.bin", FileMode::kBinaryReadOnly, 1);
  OpenFile("target.bin", FileMode::kBinary, 2);
  SetPosition(1, 100);
  // Leaves the program's position at 110 while the buffer may have read much further. The copy has
  // to start at 110, not where the host's own reading stopped.
  ReadAll(1, 10);
  EXPECT_EQ(ReadAll(2, 4), "HEAD");  // both files have read ahead into their buffers

  const std::int64_t copied = CopyBetweenFiles(1, 2, 200000);
  // A result of 0 here means that the host has no way to copy between the two files, not that
  // something went wrong.
  if (copied == 0) GTEST_SKIP() << "the host cannot copy between these files";
  EXPECT_EQ(copied, 200000);
  // Both positions move by the bytes copied: 110 and 200,000 give 200,110 in the source, 4 and
  // 200,000 give 200,004 in the target.
  EXPECT_EQ(FilePosition(1), 200110);
  EXPECT_EQ(FilePosition(2), 200004);
  SetPosition(2, 4);
  EXPECT_EQ(ReadAll(2, 10), source.substr(110, 10)) << "the copy, not what was read ahead";
  // The check above moved the target's position, so it is set to the end of the first copy for the
  // second to join on.
  SetPosition(2, 200004);
  // A copy may return less than was asked: of 500,000 bytes only 99,890 are left in the source.
  EXPECT_EQ(CopyBetweenFiles(1, 2, 500000), 300000 - 200110) << "the source ends early";
  // Follows the copy without a seek, which shows that ordinary writes go on from the position the
  // copy left.
  WriteBytes(2, Bytes("tail"));
  CloseAllFiles();
  EXPECT_EQ(ReadHostFile("target.bin"), "HEAD" + source.substr(110) + "tail");
}

TEST_F(FilesTest, CopyTakesWhatTheSourceStillHadBuffered) {
  OpenFile("written.bin", FileMode::kBinary, 1);
  WriteBytes(1, Bytes("just written"));
  // The text is 12 bytes long, so 7 remain from position 5. They may still be waiting in the
  // source's buffer and have to reach the host before it can copy them.
  SetPosition(1, 5);
  OpenFile("target.bin", FileMode::kBinary, 2);
  const std::int64_t copied = CopyBetweenFiles(1, 2, 100);
  if (copied == 0) GTEST_SKIP() << "the host cannot copy between these files";
  EXPECT_EQ(copied, 7);
  CloseAllFiles();
  EXPECT_EQ(ReadHostFile("target.bin"), "written");
}

TEST_F(FilesTest, CopyTheHostRefusesIsLeftToTheCaller) {
  OpenFile("target.bin", FileMode::kBinary, 2);
  OpenFile("nul", FileMode::kBinary, 3);
  // The refusal is a plain 0 and not an error, and the target's position stays at 0, so a caller
  // can start over with its own reads and writes from the same place.
  EXPECT_EQ(CopyBetweenFiles(3, 2, 1000), 0);
  EXPECT_EQ(FilePosition(2), 0);
}

// --- names that are not regular files -----------------------------------------

// A pipe or socket at a name is refused at once with 75, in every mode; a
// pipe with nobody at its other end would otherwise block the run for ever.
// The child exits with the error number, or 1 where an open hung for a second.
struct NotAFileCase {
  const char* what;
  FileMode mode;
};

class NotAFile : public FilesTest, public ::testing::WithParamInterface<NotAFileCase> {};

int OpenUnderAlarm(const char* name, FileMode mode) {
  alarm(1);  // a blocked open ends the child by SIGALRM
  const int number = ErrorNumberOf([&] { OpenFile(name, mode, 1); });
  // Cancels the pending alarm, so that a finished open is not followed by the signal while the
  // child is still running.
  alarm(0);
  return number;
}

TEST_P(NotAFile, IsRefusedAtOnceWithSeventyFive) {
  // Each check below runs in its own child. Without a reader, opening a pipe for writing could
  // block or fail by itself; with one it would succeed, so the second check shows that the refusal
  // rests on the kind of entry. A child ended by the alarm did not exit normally and fails the
  // check.
  ASSERT_EQ(mkfifo("pipe.vrs", 0644), 0);
  EXPECT_EXIT(_exit(OpenUnderAlarm("PIPE.VRS", GetParam().mode)), ::testing::ExitedWithCode(kPathFileAccess),
              "")
      << GetParam().what;
  // A reader at the other end makes no difference: the name is still no file.
  EXPECT_EXIT(
      {
        const int reader = open("pipe.vrs", O_RDONLY | O_NONBLOCK);
        _exit(reader >= 0 ? OpenUnderAlarm("pipe.vrs", GetParam().mode) : 1);
      },
      ::testing::ExitedWithCode(kPathFileAccess), "")
      << GetParam().what;
  // An output open must not have removed the pipe and put a regular file in its place.
  EXPECT_TRUE(std::filesystem::is_fifo("pipe.vrs"));
}

INSTANTIATE_TEST_SUITE_P(Files, NotAFile,
                         ::testing::Values(NotAFileCase{"input", FileMode::kInput},
                                           NotAFileCase{"output", FileMode::kOutput},
                                           NotAFileCase{"append", FileMode::kAppend},
                                           NotAFileCase{"binary", FileMode::kBinary},
                                           NotAFileCase{"binary read-only", FileMode::kBinaryReadOnly}),
                         [](const auto& testCase) { return CaseName(testCase.param.what); });

TEST_F(FilesTest, APipeIsNeitherReplacedNorAnExistingFile) {
  ASSERT_EQ(mkfifo("qel.vrs", 0644), 0);
  EXPECT_EQ(ErrorNumberOf([] { OpenReplacement("qel.vrs", 1); }), kPathFileAccess);
  // A pipe cannot be opened as a file, but its name still counts as taken.
  EXPECT_TRUE(NameExists("qel.vrs"));
  EXPECT_TRUE(std::filesystem::is_fifo("qel.vrs"));
  // A single entry means that the refused replacement left no temporary file beside the pipe.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

// A link that leads nowhere, where a file is created, is replaced by the
// file: the open ends (it used to go round for ever) and nothing is made
// where the link pointed.
TEST_F(FilesTest, ADanglingLinkWhereAFileIsCreatedIsReplaced) {
  // These are the three modes that create a missing file, and so the ones that can meet such a
  // link while creating.
  for (const FileMode mode : {FileMode::kOutput, FileMode::kAppend, FileMode::kBinary}) {
    // The directory exists but the target in it does not, so a create that followed the link would
    // succeed and leave target.zip there for the check below to find.
    std::filesystem::create_directory("elsewhere");
    std::filesystem::create_symlink("elsewhere/target.zip", "qel62pls.zip");
    OpenFile("qel62pls.zip", mode, 1);
    // A binary file refuses text output, so each mode needs its own kind of write.
    if (mode == FileMode::kBinary) {
      WriteBytes(1, Bytes("new"));
    } else {
      WriteText(1, "new");
    }
    CloseFile(1);
    EXPECT_FALSE(std::filesystem::is_symlink("qel62pls.zip"));
    EXPECT_EQ(ReadHostFile("qel62pls.zip"), "new");
    EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
    // Clears both names for the next round, since creating a directory entry for the link fails
    // where one already exists.
    std::filesystem::remove_all("elsewhere");
    std::filesystem::remove("qel62pls.zip");
  }
  EXPECT_FALSE(NameExists("qel62pls.zip"));
  std::filesystem::create_symlink("missing", "qel62pls.zip");
  EXPECT_FALSE(NameExists("qel62pls.zip")) << "a link that leads nowhere names nothing yet";
}

// A replacement takes the place of a link, symbolic or hard, and leaves what
// it led to as it was.
TEST_F(FilesTest, AReplacementTakesThePlaceOfALinkAndLeavesItsTarget) {
  std::filesystem::create_directory("outside");
  WriteHostFile("outside/soft", "outside");
  WriteHostFile("outside/hard", "outside");
  std::filesystem::create_symlink("outside/soft", "soft.zip");
  // Both names share one file, so writing into hard.zip in place would change outside/hard as
  // well. The commit must give the name a new file instead.
  std::filesystem::create_hard_link("outside/hard", "hard.zip");
  for (const char* name : {"soft.zip", "hard.zip"}) {
    OpenReplacement(name, 1);
    WriteBytes(1, Bytes("new"));
    CommitReplacement(1);
    // Says something only about soft.zip, as a hard link is never a symbolic one. For hard.zip the
    // proof is that outside/hard keeps its content.
    EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
    EXPECT_EQ(ReadHostFile(name), "new") << name;
  }
  EXPECT_EQ(ReadHostFile("outside/soft"), "outside");
  EXPECT_EQ(ReadHostFile("outside/hard"), "outside");
}

}  // namespace
}  // namespace qel
