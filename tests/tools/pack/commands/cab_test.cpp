// upgr62-pack cab: the record container of a plus tree, its records in the
// order the installer needs; a tree whose files or names the installer could
// not keep is refused by cab and build alike, with nothing written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tools/pack/commands/pack_fixture.h"
#include "pack/writer/record_writer.h"
#include "support/case_names.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// The three names tell the wanted order from other likely ones. In byte order `Z` (0x5A) comes
// before `s` (0x73), while an order blind to case would put sub first. Byte order alone would also
// put qel.mgm between the two, since `q` is 0x71, so finding it last shows that the marker is held
// back on purpose.
TEST_F(PackRefusalTest, CabNamesRecordsByTheirDosPathInByteOrderWithTheMarkerLast) {
  fs::create_directories("plus/sub");
  WriteHostFile("plus/sub/b.dat", "b");
  WriteHostFile("plus/Z.TXT", "z");

  ASSERT_EQ(Pack({"cab", "plus", "out.cab"}).status, 0);

  // The whole file is compared, so nothing may stand before, between or after the records. The
  // folder separator has become a backslash, and the leading `plus/` is gone.
  const std::string expected =
      BuildRecord("Z.TXT", "z") + BuildRecord("sub\\b.dat", "b") + BuildRecord("qel.mgm", "marker");
  EXPECT_EQ(ReadHostFile("out.cab"), expected);
}

// One way to spoil a good tree. The label becomes the last part of the test's name, and the
// message is a part of the expected error, not the whole of it.
struct BadTree {
  const char* label;
  // A plain function pointer, so the lambdas in the table must capture nothing; they reach the
  // tree through relative paths.
  void (*spoil)();
  const char* message;
};

class PackBadTreeTest : public PackRefusalTest, public ::testing::WithParamInterface<BadTree> {};

TEST_P(PackBadTreeTest, CabAndBuildRefuseWithAMessageAndWriteNothing) {
  // The spoiling comes before both commands, so cab and build judge the same tree.
  GetParam().spoil();

  const ProcessResult made = Pack({"cab", "plus", "out.cab"});
  const ProcessResult built = Build();

  EXPECT_EQ(made.status, 1);
  EXPECT_NE(made.err.find(GetParam().message), std::string::npos) << made.err;
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find(GetParam().message), std::string::npos) << built.err;
  // A refusal that came after the output was opened would leave a file here, even with the right
  // status and message.
  EXPECT_FALSE(fs::exists("out.cab"));
  EXPECT_FALSE(fs::exists("upgr62.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PackBadTreeTest,
    ::testing::Values(BadTree{"SymbolicLink", [] { fs::create_symlink("qel.mgm", "plus/alias"); },
                              "is a symbolic link"},
                      BadTree{"Fifo", [] { mkfifo("plus/pipe", 0644); }, "is not a regular file"},
                      BadTree{"NameTooLong",
                              [] {
                                // The record name is 60 + 1 + 60 = 121 characters with its
                                // separator, one more than fits. Neither part is too long for the
                                // host by itself.
                                fs::create_directories("plus/" + std::string(60, 'd'));
                                WriteHostFile(
                                    "plus/" + std::string(60, 'd') + "/" + std::string(60, 'f'),
                                    "x");
                              },
                              "more than the 120 a name field holds"},
                      BadTree{"BackslashInName", [] { WriteHostFile("plus/a\\b", "x"); },
                              "has a `\\` in its name"},
                      BadTree{"NoDirectory", [] { fs::remove_all("plus"); }, "the directory \"plus\" does not exist"},
                      BadTree{"NotInCodePage437",
                              [] { WriteHostFile("plus/\u65e5\u672c.txt", "x"); },
                              "plus/\u65e5\u672c.txt\" has a character that code page 437 lacks"},
                      BadTree{"FilesEqualButForCase",
                              [] {
                                WriteHostFile("plus/README.TXT", "x");
                                WriteHostFile("plus/readme.txt", "y");
                              },
                              "\"plus/README.TXT\" and \"plus/readme.txt\" are one name to DOS"},
                      BadTree{"FoldersEqualButForCase",
                              [] {
                                // The files inside differ in name, so their full paths would not
                                // clash. The refusal has to come from comparing the folders
                                // themselves.
                                fs::create_directories("plus/Docs");
                                fs::create_directories("plus/docs");
                                WriteHostFile("plus/Docs/a.txt", "x");
                                WriteHostFile("plus/docs/b.txt", "y");
                              },
                              "\"plus/Docs\" and \"plus/docs\" are one name to DOS"},
                      BadTree{"EqualUnderCodePage437Folding",
                              [] {
                                // Folding the ASCII letters alone would miss this pair. In code
                                // page 437 the small letter is 0x84 and the capital 0x8E, which
                                // agrees with the small one being named first in the message.
                                fs::create_directories("plus/sub");
                                WriteHostFile("plus/sub/\u00c4.txt", "x");
                                WriteHostFile("plus/sub/\u00e4.txt", "y");
                              },
                              "\"plus/sub/\u00e4.txt\" and \"plus/sub/\u00c4.txt\" are one name to DOS"},
                      BadTree{"NullDevice", [] { WriteHostFile("plus/nul.txt", "x"); },
                              "\"plus/nul.txt\" has the name of the DOS device NUL"},
                      BadTree{"DeviceDeeper",
                              [] {
                                // The device name is a folder below the top and in mixed case; the
                                // message names that folder, not the harmless file in it.
                                fs::create_directories("plus/ports/Com7");
                                WriteHostFile("plus/ports/Com7/setup.ini", "x");
                              },
                              "\"plus/ports/Com7\" has the name of the DOS device COM7"},
                      BadTree{"InstallerFileAtTheTop",
                              [] { WriteHostFile("plus/QEL62PLS.COD", "x"); },
                              "\"plus/QEL62PLS.COD\" is named like the installer's own file "
                              "qel62pls.cod"},
                      BadTree{"InstallerFolderAtTheTop",
                              [] {
                                fs::create_directories("plus/qel62pls.cab");
                                WriteHostFile("plus/qel62pls.cab/x.dat", "x");
                              },
                              "\"plus/qel62pls.cab\" is named like the installer's own file "
                              "qel62pls.cab"},
                      BadTree{"TrailingDot",
                              [] {
                                // The fault lies in the folder's name, so a check of file names
                                // alone would let this tree through.
                                fs::create_directories("plus/notes.");
                                WriteHostFile("plus/notes./a.txt", "x");
                              },
                              "\"plus/notes.\" ends with a dot or a blank"}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace qel::test
