// upgr62-pack show: the release settings an installer carries, and the
// damage its checksum finds.
#include <gtest/gtest.h>

#include <string>

#include "tools/pack/commands/pack_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(PackReleaseTest, ShowNamesADamagedInstallerAndAProgramWithAnEmptyBlock) {
  // The build uses the kit's own programs, and the support address is the one setting given, so it
  // can be recognised in the output below.
  ASSERT_EQ(Pack(BuildWith({"--support-address", kAddress})).status, 0);
  std::string damaged = ReadHostFile("upgr62.exe");
  // Flipping one bit always changes the byte, and 100 bytes from the end lies ahead of the 8-byte
  // end marker, which stays intact, so that the checksum is what gives the damage away.
  damaged[damaged.size() - 100] = static_cast<char>(damaged[damaged.size() - 100] ^ 1);
  WriteHostFile("damaged.exe", damaged);
  const ProcessResult shown = Pack({"show", "damaged.exe"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.err.find("is damaged: its checksum is"), std::string::npos) << shown.err;
  // The settings are still printed for a damaged installer, although the status is 1.
  EXPECT_NE(shown.out.find(kAddress), std::string::npos) << shown.out;

  // The kit's bare program is recognised as such, and an empty block is a state to report, not an
  // error; the extractor below is refused.
  const ProcessResult program = Pack({"show", KitProgram("upgr62").string()});
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_NE(program.out.find("release block     empty"), std::string::npos) << program.out;

  const ProcessResult other = Pack({"show", KitProgram("pkunzip.exe").string()});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("not an installer of this kit"), std::string::npos) << other.err;
}

// --json: one object of fixed fields on standard output, only when the
// status is 0; the strings escaped as JSON (the installed line holds a quote
// and a backslash).
TEST_F(PackReleaseTest, ShowJsonPrintsTheSettingsAsOneObjectOnlyWhenSound) {
  ASSERT_EQ(Pack(BuildWith({"--support-address", kAddress, "--installed-line", kInstalledLine})).status, 0);
  const ProcessResult text = Pack({"show", "upgr62.exe"});
  const std::size_t at = text.out.find("checksum          ");
  ASSERT_NE(at, std::string::npos) << text.out;
  // The label with its padding takes 18 characters, and the 64 after it are the checksum, which
  // the JSON has to repeat exactly.
  const std::string checksum = text.out.substr(at + 18, 64);
  const ProcessResult shown = Pack({"show", "--json", "upgr62.exe"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::string installed;
  for (const char c : kInstalledLine) installed += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  EXPECT_TRUE(shown.out.starts_with("{\"file\":\"upgr62.exe\",\"system\":\"linux\",\"key_fingerprint\":\""))
      << shown.out;
  EXPECT_NE(shown.out.find("\",\"packer_keys\":true,\"release_block\":\"filled\",\"support_address\":\"" + kAddress +
                           "\",\"installed_line\":\"" + installed + "\",\"plus_line\":\""),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\"checksum\":\"" + checksum + "\",\"built_by\":\""), std::string::npos) << shown.out;
  // A missing signer keeps its key with null, so a script finds the same fields in each object.
  EXPECT_NE(shown.out.find("\",\"authenticode_signer\":null,\"peak_need_bytes\":"), std::string::npos) << shown.out;
  EXPECT_TRUE(shown.out.ends_with("}\n")) << shown.out;
  // The first line end is also the last character, so the object stands on one line.
  EXPECT_EQ(shown.out.find('\n'), shown.out.size() - 1) << shown.out;

  const ProcessResult empty = Pack({"show", "--json", KitProgram("upgr62").string()});
  EXPECT_EQ(empty.status, 0) << empty.err;
  // With an empty block the settings are null, not empty strings, and the status is still 0.
  EXPECT_NE(empty.out.find("\"release_block\":\"empty\",\"support_address\":null,\"installed_line\":null,"
                           "\"plus_line\":null,\"checksum\":null,\"built_by\":null,\"authenticode_signer\":null,"
                           "\"peak_need_bytes\":null}"),
            std::string::npos)
      << empty.out;

  std::string damaged = ReadHostFile("upgr62.exe");
  damaged[damaged.size() - 100] = static_cast<char>(damaged[damaged.size() - 100] ^ 1);
  WriteHostFile("damaged.exe", damaged);
  WriteHostFile("notes.txt", "not an installer");
  // The first element names its type so that the braces of the second can be converted to the same
  // pair.
  for (const auto& [file, said] : {std::pair{"damaged.exe", "is damaged: its checksum is"},
                                   {"notes.txt", "carries no installer's identity mark"}}) {
    const ProcessResult refused = Pack({"show", "--json", file});
    EXPECT_EQ(refused.status, 1) << file;
    // The text form prints the settings of a damaged file; the JSON form must print nothing, so
    // that a script cannot take them for valid.
    EXPECT_EQ(refused.out, "") << file;
    EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace qel::test
