// What holds for every command of upgr62-pack: outputs that are not
// regular files are left alone, progress reaches a terminal only, names
// reach it shown and never as controls, a file of any size is read in
// bounded memory, and each command line is answered as the help documents it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "tools/pack/commands/pack_fixture.h"
#include "support/case_names.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// Outputs that are not regular files are refused before any work and left
// as they were; a device node is tried in tests/scripts/kit_output_device.sh.
struct SpecialOutput {
  const char* label;
  void (*make)();  // makes "target"
  // Put into the expected message as it stands, so it carries its own article, as in "a FIFO".
  const char* kind;
};

class PackSpecialOutputTest : public PackRefusalTest,
                              public ::testing::WithParamInterface<SpecialOutput> {};

// The same target is offered to five commands in turn, so whatever one of them did to it would
// still show in the comparison at the end.
TEST_P(PackSpecialOutputTest, EveryWritingCommandLeavesItAlone) {
  GetParam().make();
  // Written before the tree is listed, so that this input counts as part of the starting state and
  // not as a change.
  WriteHostFile("plain.bin", Bytes(700, 3));
  // The list holds target in the place of the output for each command, whether that is a
  // positional argument or the value of --output. The other arguments name inputs.
  const std::vector<std::vector<std::string>> commands = {
      {"version-file", "target"},
      {"cab", "plus", "target"},
      {"encode", "plain.bin", "target"},
      {"decode", "--raw", "plain.bin", "target"},
      {"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
       "--plus", "plus", "--output", "target"},
  };
  // Taken after the setup and before the first command. The comparison after the loop then also
  // catches a stray file left beside the target, which a look at the target alone would miss.
  const std::vector<std::string> before = ListTree(".");
  for (const std::vector<std::string>& command : commands) {
    const ProcessResult run = Pack(command);
    EXPECT_EQ(run.status, 1) << command[0];
    // For the directory the text sought is: the output "target" is a directory, which the packer
    // does not replace; it was left untouched. Matching it shows that the output was the reason
    // for status 1, and not, say, an input that cannot be decoded.
    EXPECT_NE(run.err.find(std::string("the output \"target\" is ") + GetParam().kind +
                           ", which the packer does not replace; it was left untouched"),
              std::string::npos)
        << command[0] << ": " << run.err;
  }
  EXPECT_EQ(ListTree("."), before);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PackSpecialOutputTest,
    ::testing::Values(SpecialOutput{"Directory",
                                    [] {
                                      // The directory is given a file, so that it has contents to
                                      // lose if a command tried to replace it.
                                      fs::create_directory("target");
                                      WriteHostFile("target/kept", "x");
                                    },
                                    "a directory"},
                      SpecialOutput{"Fifo", [] { ASSERT_EQ(mkfifo("target", 0644), 0); }, "a FIFO"}),
    [](const auto& param) { return std::string(param.param.label); });

// Each command is run with a terminal and with captured output, and the two readers also with -q
// on a terminal. The bar must appear in the first case and be missing from the others.
TEST_F(BuiltInstallerTest, ProgressGoesToATerminalOnlyAndQuietSilencesIt) {
  for (const char* command : {"verify", "contents"}) {
    // The bar is sought in its finished state, 24 marks and 100%, so progress that stops short of
    // the end fails too.
    EXPECT_NE(RunOnTerminal({command, "upgr62.exe"}).find("verifying [########################] 100%"),
              std::string::npos)
        << command;
    EXPECT_EQ(RunOnTerminal({command, "-q", "upgr62.exe"}).find("verifying"), std::string::npos)
        << command;
    // One side of the comparison is made a std::string because two char pointers would be compared
    // by address, not by text.
    const ProcessResult toFiles = command == std::string("verify")
                                      ? Pack({command, "--program", "program", "upgr62.exe"})
                                      : Pack({command, "upgr62.exe"});
    EXPECT_EQ(toFiles.status, 0);
    // Standard error must be wholly empty, which rules out the bar and any other remark on a good
    // run.
    EXPECT_EQ(toFiles.err, "") << command;
  }
  const std::string built = RunOnTerminal(
      {"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(), "--plus",
       "plus", "--output", "again.exe"});
  EXPECT_NE(built.find("packing   [########################] 100% 2/2 files"), std::string::npos)
      << built;
  // This build writes to the same again.exe as the one on the terminal. An output that exists as a
  // regular file is thus no obstacle, unlike the directory and the FIFO above.
  const ProcessResult toFiles =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", "plus", "--output", "again.exe"});
  EXPECT_EQ(toFiles.status, 0);
  EXPECT_EQ(toFiles.err, "");
}

// A name that retitles the vendor's terminal and clears it.
const std::string kHostile = "evil\x1b]2;owned\x07\x1b[2J";
// The shown form of kHostile: each control byte becomes a backslash, an x and two capital hex
// digits, so ESC is \x1B and BEL is \x07. The printable characters between them stay as they are.
const std::string kHostileShown = "evil\\x1B]2;owned\\x07\\x1B[2J";

// A record container of one record whose name holds kHostile, as another
// tool might write it (the packer's writer refuses such a name).
std::string ContainerWithHostileName() {
  std::string header = kHostile;
  // A name field is 120 bytes, filled up with blanks. kHostile has 18 characters, so 102 blanks
  // follow.
  header.resize(120, ' ');
  // Four zero bytes give a data length of 0, so the container ends here at 124 bytes. They are
  // built by count because a literal of zeros would be taken as an empty C string and add nothing.
  return header + std::string(4, '\0');
}

// Wherever a command names a file, a plus file or a record, the name
// reaches the terminal shown, never as the sequence it holds.
TEST_F(BuiltInstallerTest, NamesThatATerminalWouldObeyAreShownAndNeverSent) {
  // A copy of a good installer, so that show and verify succeed on it. Names must be shown safely
  // on success as well as in errors.
  fs::copy_file("upgr62.exe", kHostile + ".exe");
  WriteHostFile(kHostile + ".cab", ContainerWithHostileName());
  fs::create_directory(kHostile + ".dir");
  fs::create_directories("hostile-plus");
  // With the marker in place, the hostile file name is what is left for build to refuse.
  WriteHostFile("hostile-plus/qel.mgm", "marker");
  WriteHostFile("hostile-plus/" + kHostile + ".txt", "x");
  const std::vector<std::string> build = {"build", "--allow-placeholder", "--program", "program", "--extractor",
                                          KitProgram("pkunzip.exe").string()};
  // Copies the common arguments and adds the two that differ, so the shared list stays unchanged
  // between calls.
  const auto building = [&](const std::string& plus, const std::string& output) {
    std::vector<std::string> arguments = build;
    arguments.insert(arguments.end(), {"--plus", plus, "--output", output});
    return arguments;
  };
  struct Run {
    const char* label;
    std::vector<std::string> arguments;
    int status;
  };
  // The runs cover all three statuses: 0 for work done, 1 for a file that is refused or missing, 2
  // for a command line that is not understood. The file ending in .gone is not created, so verify
  // has to name something that is not there.
  const Run runs[] = {
      {"build names the output", building("plus", kHostile + "-built.exe"), 0},
      {"build refuses a plus file", building("hostile-plus", "refused.exe"), 1},
      {"list names the record", {"list", kHostile + ".cab"}, 1},
      {"contents names the file", {"contents", kHostile + ".dir"}, 1},
      {"show names the file", {"show", kHostile + ".exe"}, 0},
      {"verify names the file", {"verify", "--program", "program", kHostile + ".exe"}, 0},
      {"an unknown command", {kHostile}, 2},
      {"an unknown option", {"list", "--" + kHostile, "x"}, 2},
      {"a missing file", {"verify", kHostile + ".gone"}, 1},
  };
  for (const Run& run : runs) {
    const ProcessResult ran = Pack(run.arguments);
    // Both streams are joined because a name may come out in a listing or in an error, and a raw
    // control byte is wrong in either.
    const std::string said = ran.out + ran.err;
    EXPECT_EQ(ran.status, run.status) << run.label << ": " << said;
    // Looks for either of the two control bytes kHostile holds, so one that slips through alone is
    // enough to fail.
    EXPECT_EQ(said.find_first_of("\x1b\x07"), std::string::npos) << run.label << ": " << said;
    // The check above would also pass if the name were left out altogether; this one demands that
    // it is there in its shown form.
    EXPECT_NE(said.find(kHostileShown), std::string::npos) << run.label << ": " << said;
  }
  // Both places where build names a plus file it refuses: the host path and the record name.
  const std::string refused = Pack(building("hostile-plus", "refused.exe")).err;
  EXPECT_NE(refused.find("\"hostile-plus/" + kHostileShown + ".txt\" cannot become the record \"" + kHostileShown),
            std::string::npos)
      << refused;
}

// A file of 40 GB (a sparse one: only its few written bytes take room) is
// read in bounded memory by every command that reads one, and one that is
// not an installer is said to be none at once.
TEST(LargeFileTest, EveryReadingCommandReadsAFileOf40GigabytesInBoundedMemory) {
  const ScratchDir scratch;
  // Far above 4,294,967,295, so a size or offset kept in 32 bits would wrap.
  constexpr std::uint64_t kGigabytes40 = 40'000'000'000;
  WriteHostFile("zeros.bin", "");
  // Growing the file this way fills it with zeros without writing them.
  fs::resize_file("zeros.bin", kGigabytes40);
  // A stand-in program and twenty records of 2 GB each, their data holes.
  const std::string program = StandInInstallerProgram();
  // Kept below 2^31 = 2,147,483,648, so one record's length fits a 32-bit field, signed or not; it
  // takes twenty of them to pass 40 GB.
  constexpr std::uint32_t kRecordBytes = 2'000'000'000;
  {
    // The inner block closes the stream at its end, so everything is written out before the file's
    // size is taken and the commands read it.
    std::ofstream out("records.bin", std::ios::binary);
    out << program;
    std::uint64_t at = program.size();
    for (int i = 1; i <= 20; ++i) {
      // Adding 100 and dropping the first digit pads the number to two places: 1 gives 101 and
      // part01.dat, 20 gives 120 and part20.dat.
      std::string header = "part" + std::to_string(100 + i).substr(1) + ".dat";
      header.resize(120, ' ');
      // Appends the length as four bytes, lowest first. 2,000,000,000 is 0x77359400, so the bytes
      // are 00 94 35 77.
      for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>((kRecordBytes >> shift) & 0xFF);
      // Seeking beyond the end and writing there leaves a gap that reads as zeros, which serves as
      // the data of the record before.
      out.seekp(static_cast<std::streamoff>(at));
      out << header;
      // Steps over the 124-byte header and the data that was not written. Twenty steps add
      // 40,000,002,480 bytes to the program's size.
      at += header.size() + kRecordBytes;
    }
    // Without this seek the trailer would land right after the twentieth header, and that record
    // would lack its data.
    out.seekp(static_cast<std::streamoff>(at));
    // The trailer is given the program's size, which is also the offset of the first record.
    const auto trailer = PayloadTrailerBytes(static_cast<std::uint32_t>(program.size()));
    out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
  }
  ASSERT_GE(fs::file_size("records.bin"), kGigabytes40);
  const std::string trailerAt = std::to_string(fs::file_size("records.bin") - 8);
  struct Run {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  };
  const Run runs[] = {
      {{"list", "zeros.bin"}, 0, "record container"},
      {{"show", "zeros.bin"}, 1, "\"zeros.bin\" carries no installer's identity mark"},
      {{"contents", "zeros.bin"}, 1, "\"zeros.bin\" carries no installer's identity mark"},
      {{"list", "records.bin"}, 0, "part20.dat"},
      {{"list", "records.bin"}, 0, "end marker at offset " + trailerAt},
      {{"show", "records.bin"}, 0, "release block     empty"},
      {{"contents", "records.bin"}, 1, "the payload holds no record pkunzip.exe"},
      {{"verify", "records.bin"}, 1, "the payload holds no record pkunzip.exe"},
  };
  for (const Run& run : runs) {
    const ProcessResult ran = PackBounded(run.arguments);
    EXPECT_EQ(ran.status, run.status) << run.arguments[0] << " " << run.arguments[1] << ": " << ran.err;
    EXPECT_NE((ran.out + ran.err).find(run.said), std::string::npos)
        << run.arguments[0] << " " << run.arguments[1] << ": " << ran.out << ran.err;
  }
}

// One command line and its answer. The arguments start at the command, without the program's own
// name, so an empty list means that no command was given.
struct Invocation {
  const char* label;
  std::vector<std::string> arguments;
  // In the table 0 goes with help and version, 1 with a file that is missing or not an installer,
  // and 2 with a command line that is itself wrong.
  int status;
  const char* message;  // on standard error, or on standard output for help
};

// The fixture supplies the working directory that rows such as MissingProgram and VerifyContainer
// rely on for their relative names.
class PackInvocationTest : public PackRefusalTest,
                           public ::testing::WithParamInterface<Invocation> {};

TEST_P(PackInvocationTest, AnswersAsDocumented) {
  const ProcessResult run = Pack(GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status);
  // Just one stream is searched, so help sent to standard error, or an error sent to standard
  // output, fails even if the words are right.
  const std::string& said = GetParam().status == 0 ? run.out : run.err;
  EXPECT_NE(said.find(GetParam().message), std::string::npos) << run.out << run.err;
}

// Some rows prove more than their message. OptionsWithEquals ends with status 1 over a missing
// program, which shows that the `--name=value` form was parsed; a rejected form would give 2.
// RepeatedOption mixes both spellings of --plus, so they must count as one option.
// UnknownOptionWithValue expects the name quoted without its `=plus`.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, PackInvocationTest,
    ::testing::Values(
        Invocation{"Help", {"--help"}, 0, "Usage: upgr62-pack COMMAND"},
        Invocation{"BuildHelp", {"build", "--help"}, 0,
                   "Usage: upgr62-pack build [-q] [--strict] [--target linux|windows|linux,windows|all] [--program"},
        Invocation{"BuildOtherTarget", {"build", "--target", "dos", "--plus", "plus", "--output", "out.exe"}, 2,
                   "--target takes linux, windows, linux,windows or all, not \"dos\""},
        Invocation{"CabHelp", {"cab", "--help"}, 0, "Usage: upgr62-pack cab DIR OUT"},
        Invocation{"EncodeHelp", {"encode", "--help"}, 0, "Usage: upgr62-pack encode IN OUT"},
        Invocation{"DecodeHelp", {"decode", "--help"}, 0, "Usage: upgr62-pack decode [--raw] IN OUT"},
        Invocation{"ListHelp", {"list", "--help"}, 0, "Usage: upgr62-pack list"},
        Invocation{"VerifyHelp",
                   {"verify", "--help"},
                   0,
                   "Usage: upgr62-pack verify [-q] [--json] [--program PROGRAM] [--extractor PKUNZIP] FILE"},
        Invocation{"VersionFileHelp",
                   {"version-file", "--help"},
                   0,
                   "Usage: upgr62-pack version-file OUT"},
        Invocation{"NoCommand", {}, 2, "no command named"},
        Invocation{"UnknownCommand", {"pack"}, 2, "unknown command \"pack\""},
        Invocation{"MissingArgument", {"cab", "plus"}, 2, "expected 2 arguments, got 1"},
        Invocation{"BuildWithoutOutput",
                   {"build", "--allow-placeholder", "--program", "program", "--extractor", "program", "--plus", "plus"},
                   2,
                   "--output OUT is needed; usage"},
        Invocation{"BuildWithoutPlus", {"build", "--output", "x"}, 2, "--plus DIR is needed; usage"},
        Invocation{"BuildWithNeither", {"build", "-q"}, 2, "--plus and --output are both needed"},

        Invocation{"MissingProgram",
                   {"build", "--allow-placeholder", "--program", "nothing", "--extractor", "program", "--plus", "plus",
                    "--output", "x"},
                   1,
                   "the program \"nothing\" does not exist"},
        Invocation{"ListMissingFile", {"list", "nothing"}, 1, "\"nothing\" does not exist"},
        Invocation{"Version", {"--version"}, 0, "upgr62-pack 1.0 (payload format 1, key fingerprint"},
        Invocation{"ContentsHelp", {"contents", "--help"}, 0, "Usage: upgr62-pack contents [-q] [--json] [--plus DIR] FILE"},
        Invocation{"TryHelp", {"try", "--help"}, 0, "Usage: upgr62-pack try [--timeout SECONDS]"},
        Invocation{"RepeatedOption",
                   {"build", "--allow-placeholder", "--plus", "plus", "--plus=plus", "--program", "program"},
                   2,
                   "--plus is given twice; give it once"},
        Invocation{"UnknownOptionWithValue",
                   {"build", "--allow-placeholder", "--plsu=plus"},
                   2,
                   "unknown option \"--plsu\""},
        Invocation{"UnknownShortOption", {"verify", "-x", "upgr62.exe"}, 2, "unknown option \"-x\""},
        Invocation{"FlagWithValue",
                   {"decode", "--raw=yes", "in", "out"},
                   2,
                   "--raw takes no value"},
        Invocation{"ValueMissing", {"build", "--allow-placeholder", "--output"}, 2, "--output needs a value"},
        Invocation{"ListBothKinds",
                   {"list", "--payload", "--container", "x"},
                   2,
                   "--payload and --container exclude each other"},
        Invocation{"TryBadTimeout",
                   {"try", "--timeout=soon", "x"},
                   2,
                   "--timeout takes whole seconds from 1 to 86400, not \"soon\""},
        Invocation{"OptionsWithEquals",
                   {"build", "--allow-placeholder", "--program=nothing", "--extractor=program", "--plus=plus",
                    "--output=x"},
                   1,
                   "the program \"nothing\" does not exist"},
        Invocation{"DashAsOutput",
                   {"version-file", "-"},
                   2,
                   "\"-\" does not mean standard output here"},
        Invocation{
            "VerifyContainer", {"verify", "plus/qel.mgm"}, 1, "carries no installer's identity mark: it is not an installer"},
        Invocation{"EncodeMissingInput",
                   {"encode", "nothing", "out"},
                   1,
                   "the input \"nothing\" does not exist"}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace qel::test
