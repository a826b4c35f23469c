// The bundled extractor against archives it did not make: Info-ZIP's and
// Python's archives must come out byte for byte, hostile ones must not
// reach outside the target directory, and every failure must be reported.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"
#include "support/leftover_temporary.h"
#include "support/scratch_dir.h"
#include "support/child_process.h"
#include "support/zip_builder.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

using test::PrintTo;

ProcessResult Pkunzip(const std::vector<std::string>& arguments) {
  return RunProcess(KitProgram("pkunzip.exe"), arguments);
}

// Bytes of every value, and text that compresses well, so that each method
// has real work to do.
std::string BinaryBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

std::string TextBytes(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i)
    text += "Customer " + std::to_string(i) + ";QEL 6.2;ledger\r\n";
  return text;
}

// The compression methods found in the local headers of an archive.
std::vector<int> LocalHeaderMethods(const std::string& archive) {
  std::vector<int> methods;
  const std::string signature("PK\x03\x04", 4);
  for (std::size_t at = archive.find(signature);
       at != std::string::npos && at + 10 <= archive.size(); at = archive.find(signature, at + 4)) {
    methods.push_back(static_cast<unsigned char>(archive[at + 8]) |
                      static_cast<unsigned char>(archive[at + 9]) << 8);
  }
  return methods;
}

class PkunzipTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory("out"); }

  // Everything in the scratch directory apart from the archive: what the
  // extractor left, wherever it left it.
  std::vector<std::string> TreeWithoutArchive() {
    std::vector<std::string> tree = ListTree(scratch_.path());
    std::erase(tree, "test.zip");
    return tree;
  }

  ScratchDir scratch_;
};

// --- Archives made by other tools --------------------------------------------

struct ForeignArchive {
  const char* label;
  std::vector<std::string> command;  // run in src/, writes ../test.zip
  int method;                        // the method the archive must really use
  bool descriptors = false;          // its entries must really have data descriptors
};

// Whether a local header of the archive announces a data descriptor.
bool SomeEntryHasADescriptor(const std::string& archive) {
  const std::string signature("PK\x03\x04", 4);
  for (std::size_t at = archive.find(signature); at != std::string::npos && at + 8 <= archive.size();
       at = archive.find(signature, at + 4)) {
    if ((archive[at + 6] & 0x08) != 0) return true;
  }
  return false;
}

class PkunzipForeignArchiveTest : public PkunzipTest,
                                  public ::testing::WithParamInterface<ForeignArchive> {};

TEST_P(PkunzipForeignArchiveTest, ComesOutByteForByte) {
  const ForeignArchive& archive = GetParam();
  fs::create_directories("src/sub/deep");
  WriteHostFile("src/readme.txt", TextBytes(3000));
  WriteHostFile("src/empty.dat", "");  // an empty entry, whatever its method (libarchive fails an empty LZMA one)
  WriteHostFile("src/sub/deep/table.bin", BinaryBytes(100000));
  WriteHostFile("src/sub/qel.hlp", TextBytes(10));

  const ProcessResult made = RunProcess("/usr/bin/env", archive.command, scratch_.path() / "src");
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<int> methods = LocalHeaderMethods(ReadHostFile("test.zip"));
  ASSERT_NE(std::find(methods.begin(), methods.end(), archive.method), methods.end())
      << archive.label << " did not use method " << archive.method;
  if (archive.descriptors) {
    ASSERT_TRUE(SomeEntryHasADescriptor(ReadHostFile("test.zip"))) << archive.label;
  }

  const ProcessResult run = Pkunzip({"test.zip", "out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(ListTree("out"), ListTree("src"));
  for (const std::string& name : ListTree("src")) {
    if (name.back() == '/') continue;
    EXPECT_EQ(ReadHostFile(fs::path("out") / name), ReadHostFile(fs::path("src") / name)) << name;
  }
}

constexpr const char* kPythonZip =
    "import os, sys, zipfile\n"
    "method = getattr(zipfile, sys.argv[1])\n"
    "with zipfile.ZipFile('../test.zip', 'w', method) as z:\n"
    "    for top, dirs, files in sorted(os.walk('.')):\n"
    "        for d in sorted(dirs): z.write(os.path.join(top, d)[2:])\n"
    "        for f in sorted(files): z.write(os.path.join(top, f)[2:])\n";

// The same, written to a pipe: an archive that cannot be sought back into
// gets its CRC and sizes in data descriptors behind the data.
constexpr const char* kPythonStreamedZip =
    "python3 -c \"$0\" | cat > ../test.zip\n";
constexpr const char* kPythonZipToAPipe =
    "import os, sys, zipfile\n"
    "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for top, dirs, files in sorted(os.walk('.')):\n"
    "        for d in sorted(dirs): z.write(os.path.join(top, d)[2:])\n"
    "        for f in sorted(files): z.write(os.path.join(top, f)[2:])\n";

INSTANTIATE_TEST_SUITE_P(
    Methods, PkunzipForeignArchiveTest,
    ::testing::Values(
        ForeignArchive{"InfoZipStored", {"zip", "-q", "-r", "-0", "../test.zip", "."}, 0},
        ForeignArchive{"InfoZipDeflate", {"zip", "-q", "-r", "-9", "../test.zip", "."}, 8},
        ForeignArchive{"InfoZipBzip2", {"zip", "-q", "-r", "-Z", "bzip2", "../test.zip", "."}, 12},
        ForeignArchive{"InfoZipZip64", {"zip", "-q", "-r", "-fz", "../test.zip", "."}, 8},
        // libarchive's ZIP writer records the directory it was started in as "./".
        ForeignArchive{"Bsdtar", {"bsdtar", "--format", "zip", "-cf", "../test.zip", "."}, 8},
        // Streamed into a pipe: Zip64 entries with data descriptors.
        ForeignArchive{"InfoZipStreamed", {"sh", "-c", "zip -q -r - . | cat > ../test.zip"}, 8, true},
        ForeignArchive{"PythonStreamed", {"sh", "-c", kPythonStreamedZip, kPythonZipToAPipe}, 8, true},
        ForeignArchive{"PythonLzma", {"python3", "-c", kPythonZip, "ZIP_LZMA"}, 14},
        ForeignArchive{"PythonBzip2", {"python3", "-c", kPythonZip, "ZIP_BZIP2"}, 12}),
    [](const auto& param) { return std::string(param.param.label); });

// ZIP's zstd method (93): a frame of today's format, made by the zstd tool,
// comes out byte for byte; frames of zstd's formats before 1.0 (0.5 to 0.7,
// which no ZIP tool writes) are refused by name, and the extraction goes on.
TEST_F(PkunzipTest, ZstdEntriesOfTodaysFormatOnly) {
  const std::string text = TextBytes(3000);
  WriteHostFile("plain.txt", text);
  const ProcessResult packed = RunProcess("/usr/bin/env", {"zstd", "-q", "-19", "plain.txt", "-o", "plain.zst"},
                                          scratch_.path());
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::vector<RawZipEntry> entries{RawZipEntry{.name = "modern.txt", .data = ReadHostFile("plain.zst"),
                                               .method = 93, .plain = text}};
  // Each format's magic number (0xFD2FB525 to 0xFD2FB527), then a frame that
  // its decoder would not read either.
  for (const auto& [name, magic] : {std::pair{"old05.txt", '\x25'}, {"old06.txt", '\x26'}, {"old07.txt", '\x27'}}) {
    std::string frame{magic, '\xB5', '\x2F', '\xFD'};
    frame += std::string(40, '\0');
    entries.push_back(RawZipEntry{.name = name, .data = frame, .method = 93, .plain = std::string(100, 'x')});
  }
  entries.push_back(RawZipEntry{"good.txt", "fine\r\n"});
  WriteHostFile("test.zip", BuildRawZip(entries));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1) << run.err;
  for (const char* refused : {"old05.txt", "old06.txt", "old07.txt"}) {
    EXPECT_NE(run.err.find("\"" + std::string(refused) + "\" not extracted"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ListTree("out"), (std::vector<std::string>{"good.txt", "modern.txt"}));
  EXPECT_EQ(ReadHostFile("out/modern.txt"), text);
  EXPECT_EQ(ReadHostFile("out/good.txt"), "fine\r\n");
}

TEST_F(PkunzipTest, Zip64ArchiveReallyHasZip64Records) {
  WriteHostFile("data.txt", TextBytes(10));
  ASSERT_EQ(RunProcess("/usr/bin/env", {"zip", "-q", "-fz", "test.zip", "data.txt"}).status, 0);
  const std::string archive = ReadHostFile("test.zip");
  ASSERT_NE(archive.find(std::string("PK\x06\x06", 4)), std::string::npos);
  fs::remove("data.txt");

  EXPECT_EQ(Pkunzip({"test.zip"}).status, 0);
  EXPECT_EQ(ReadHostFile("data.txt"), TextBytes(10));
}

// --- Hostile archives ---------------------------------------------------------

struct HostileArchive {
  const char* label;
  std::vector<RawZipEntry> entries;  // "@scratch@" in a name stands for the scratch directory
  std::string namedInMessage;        // how the refused entry is named on standard error
  std::vector<std::string> alsoWritten = {};  // sound entries of the archive, inside the target
};

class PkunzipHostileArchiveTest : public PkunzipTest,
                                  public ::testing::WithParamInterface<HostileArchive> {};

TEST_P(PkunzipHostileArchiveTest, NothingLeavesTheTargetAndTheEntryIsNamed) {
  const auto placeScratch = [this](std::string name) {
    const auto at = name.find("@scratch@");
    if (at != std::string::npos) name.replace(at, 9, scratch_.path().string());
    return name;
  };
  std::vector<RawZipEntry> entries = GetParam().entries;
  for (RawZipEntry& entry : entries) entry.name = placeScratch(entry.name);
  // A sound entry after the hostile one shows that the extraction goes on.
  entries.push_back(RawZipEntry{"good.txt", "fine\r\n"});
  WriteHostFile("test.zip", BuildRawZip(entries));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"" + placeScratch(GetParam().namedInMessage) + "\" not extracted"),
            std::string::npos)
      << run.err;
  std::vector<std::string> expected{"out/", "out/good.txt"};
  for (const std::string& name : GetParam().alsoWritten) expected.push_back("out/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TreeWithoutArchive(), expected);
  EXPECT_EQ(ReadHostFile("out/good.txt"), "fine\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PkunzipHostileArchiveTest,
    ::testing::Values(
        HostileArchive{"DotDot", {{"../escaped", "x"}}, "../escaped"},
        HostileArchive{"DotDotInside", {{"a/../../escaped", "x"}}, "a/../../escaped"},
        // A name with `\` and no `/` is taken as a DOS name and shown with `/`.
        HostileArchive{"DotDotBackslash", {{"..\\escaped", "x"}}, "../escaped"},
        HostileArchive{"DotDotMixed", {{"a\\..\\../escaped", "x"}}, "a\\..\\../escaped"},
        HostileArchive{"Absolute", {{"@scratch@/escaped", "x"}}, "@scratch@/escaped"},
        HostileArchive{"AbsoluteBackslash", {{"\\escaped", "x"}}, "/escaped"},
        HostileArchive{"DriveLetter", {{"C:escaped", "x"}}, "C:escaped"},
        HostileArchive{"DriveLetterPath", {{"c:\\escaped", "x"}}, "c:/escaped"},
        HostileArchive{"ControlCharacter", {{"bad\x1b[2Jname", "x"}}, "bad\\x1B[2Jname"},
        HostileArchive{"SymbolicLink",
                       {{"link", "..", 0120777}, {"link/escaped", "x"}},
                       "link",
                       {"link/", "link/escaped"}},
        HostileArchive{"BlockDevice", {{"disk", "", 060644}}, "disk"},
        HostileArchive{"CharacterDevice", {{"tty", "", 020644}}, "tty"},
        HostileArchive{"Socket", {{"socket", "", 0140644}}, "socket"},
        HostileArchive{
            "BadCrc", {{"damaged.txt", "these bytes do not match", 0100644, true}}, "damaged.txt"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(PkunzipTest, RefusesToWriteThroughASymbolicLinkAlreadyInTheTarget) {
  fs::create_directory_symlink("..", "out/up");
  WriteHostFile("test.zip", BuildRawZip({{"up/escaped", "x"}}));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"up/escaped\" not extracted: its path leads through the symbolic link"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists("escaped"));
}

TEST_F(PkunzipTest, ADamagedEntryLeavesAnExistingFileAsItWas) {
  WriteHostFile("out/ledger.dat", "old contents");
  WriteHostFile("test.zip", BuildRawZip({{"ledger.dat", "new contents", 0100644, true}}));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"ledger.dat\" not extracted"), std::string::npos) << run.err;
  EXPECT_EQ(ReadHostFile("out/ledger.dat"), "old contents");
  EXPECT_EQ(ListTree("out"), std::vector<std::string>{"ledger.dat"});  // no temporary file left
}

// Without its central directory an archive describes no entry reliably:
// nothing of it is written, as Info-ZIP's unzip refuses it.
TEST_F(PkunzipTest, ATruncatedArchiveWritesNothing) {
  const std::string big = BinaryBytes(200000);
  const std::string whole = BuildRawZip({{"first.txt", "complete\r\n"}, {"big.bin", big}});
  WriteHostFile("out/big.bin", "old");
  WriteHostFile("test.zip", whole.substr(0, whole.size() / 2));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("has no end record of a central directory"), std::string::npos) << run.err;
  EXPECT_EQ(ReadHostFile("out/big.bin"), "old");
  EXPECT_EQ(ListTree("out"), (std::vector<std::string>{"big.bin"}));
}

// The ZIP reader itself turns a FIFO entry into an ordinary file, so what
// lands is a plain file of the entry's bytes, never a FIFO.
TEST_F(PkunzipTest, AFifoEntryNeverBecomesAFifo) {
  WriteHostFile("test.zip", BuildRawZip({{"pipe", "", 010644}}));

  Pkunzip({"test.zip", "out"});

  EXPECT_FALSE(fs::is_fifo(fs::symlink_status("out/pipe")));
  EXPECT_TRUE(!fs::exists("out/pipe") || fs::is_regular_file(fs::symlink_status("out/pipe")));
}

TEST_F(PkunzipTest, NeverGivesSetIdOrStickyBits) {
  WriteHostFile("test.zip", BuildRawZip({{"tool", "#!/bin/sh\n", 0107755}}));

  ASSERT_EQ(Pkunzip({"test.zip", "out"}).status, 0);

  struct stat info {};
  ASSERT_EQ(stat("out/tool", &info), 0);
  EXPECT_EQ(info.st_mode & 07000, 0u);
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);  // the permission bits themselves are kept
}

// --- Existing files and the command line --------------------------------------

TEST_F(PkunzipTest, WithoutOverwriteAnExistingFileIsKeptAndNamed) {
  WriteHostFile("out/qel.hlp", "installed help");
  WriteHostFile("test.zip", BuildRawZip({{"qel.hlp", "plus help"}, {"new.dat", "new"}}));

  const ProcessResult kept = Pkunzip({"test.zip", "out"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("\"qel.hlp\" not extracted: a file of that name exists"),
            std::string::npos)
      << kept.err;
  EXPECT_EQ(ReadHostFile("out/qel.hlp"), "installed help");
  EXPECT_EQ(ReadHostFile("out/new.dat"), "new");

  const ProcessResult replaced = Pkunzip({"-o", "test.zip", "out"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadHostFile("out/qel.hlp"), "plus help");
}

// The installer's line as a DOS batch file may spell it, and the version:
// the same on both hosts.
TEST_F(PkunzipTest, TakesTheOptionInEitherCaseAndTellsItsVersion) {
  WriteHostFile("out/qel.hlp", "installed help");
  WriteHostFile("test.zip", BuildRawZip({{"qel.hlp", "plus help"}}));

  const ProcessResult replaced = Pkunzip({"-O", "test.zip", "out"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadHostFile("out/qel.hlp"), "plus help");

  const ProcessResult version = Pkunzip({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pkunzip ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find(" (payload format 1, libarchive "), std::string::npos) << version.out;
}

TEST_F(PkunzipTest, ADirectoryInTheWayIsReported) {
  fs::create_directory("out/qel.mgm");
  WriteHostFile("test.zip", BuildRawZip({{"qel.mgm", "marker"}}));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"qel.mgm\" not extracted: a directory of that name is in the way; move it out of "
                         "the way"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_directory("out/qel.mgm"));
}

TEST_F(PkunzipTest, UnpacksIntoTheCurrentDirectoryByDefault) {
  WriteHostFile("test.zip", BuildRawZip({{"sub\\qel.cfg", "cfg"}, {"qel.mgm", "marker"}}));

  const ProcessResult run = Pkunzip({"-o", "test.zip"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile("qel.mgm"), "marker");
  EXPECT_EQ(ReadHostFile("sub/qel.cfg"), "cfg");  // a DOS separator makes a directory
}

// As a DOS program, the extractor finds its archive and its folder whatever
// the case of their names (a product copied from a FAT disk holds QEL62PLS.ZIP).
TEST_F(PkunzipTest, FindsTheArchiveAndTheFolderWhateverTheirCase) {
  fs::create_directories("Product/Data");
  WriteHostFile("Product/QEL62PLS.ZIP", BuildRawZip({{"qel.mgm", "marker"}}));

  const ProcessResult run = Pkunzip({"-o", "product/qel62pls.zip", "PRODUCT/data"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile("Product/Data/qel.mgm"), "marker");
  EXPECT_FALSE(fs::exists("product")) << "no folder of the asked case may be made";
}

// The temporaries that an extractor killed earlier left in the folder it
// writes into are removed; those of a process still running stay, and so
// does a file that merely has such a name.
TEST_F(PkunzipTest, RemovesTheTemporariesOfKilledRunsFromItsFolder) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string dead = LeaveTemporaryAsAKilledRun("out/entry", {".pkunzip-", ".tmp"});
  ASSERT_FALSE(dead.empty());
  const std::string named = "out/.pkunzip-" + std::to_string(ended) + "-1.tmp";
  const std::string live = "out/.pkunzip-" + std::to_string(getpid()) + "-1.tmp";
  WriteHostFile(named, "a file of the user's");
  WriteHostFile(live, "being written");
  WriteHostFile("out/.qel-replace-" + std::to_string(ended) + "-1", "not the extractor's");
  WriteHostFile("test.zip", BuildRawZip({{"qel.mgm", "marker"}}));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(ReadHostFile(named), "a file of the user's");
  EXPECT_EQ(ReadHostFile(live), "being written");
  EXPECT_TRUE(fs::exists("out/.qel-replace-" + std::to_string(ended) + "-1"));
}

struct BadInvocation {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  const char* message;
};

class PkunzipBadInvocationTest : public PkunzipTest,
                                 public ::testing::WithParamInterface<BadInvocation> {};

TEST_P(PkunzipBadInvocationTest, SaysWhatIsWrong) {
  WriteHostFile("not-a-zip.zip", "this is plain text, not an archive\r\n");
  const ProcessResult run = Pkunzip(GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(TreeWithoutArchive(), (std::vector<std::string>{"not-a-zip.zip", "out/"}));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, PkunzipBadInvocationTest,
    ::testing::Values(
        BadInvocation{"NoArchive", {}, 2, "no archive named"},
        BadInvocation{"UnknownOption", {"-x", "a.zip"}, 2, "unknown option \"-x\""},
        BadInvocation{"TooMany", {"a.zip", "out", "more"}, 2, "too many arguments"},
        BadInvocation{"MissingArchive", {"missing.zip"}, 3, "\"missing.zip\" cannot be opened"},
        BadInvocation{"NotAZip", {"not-a-zip.zip"}, 3, "make sure it is a whole ZIP archive"},
        BadInvocation{"MissingDirectory",
                      {"not-a-zip.zip", "nowhere"},
                      1,
                      "\"nowhere\" cannot be opened; make sure it exists"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(PkunzipTest, HelpShowsTheUsageAndWhatHappensAfterAFailure) {
  const ProcessResult help = Pkunzip({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: pkunzip [-o] ARCHIVE [DIRECTORY]"), std::string::npos);
  EXPECT_NE(help.out.find("goes on with the next one"), std::string::npos);
}

}  // namespace
}  // namespace qel::test
