// What holds for every command of upgr62-pack: outputs that are not
// regular files are left alone, progress reaches a terminal only, and each
// command line is answered as the help documents it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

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
  const char* kind;
};

class PackSpecialOutputTest : public PackRefusalTest,
                              public ::testing::WithParamInterface<SpecialOutput> {};

TEST_P(PackSpecialOutputTest, EveryWritingCommandLeavesItAlone) {
  GetParam().make();
  WriteHostFile("plain.bin", Bytes(700, 3));
  const std::vector<std::vector<std::string>> commands = {
      {"version-file", "target"},
      {"cab", "plus", "target"},
      {"encode", "plain.bin", "target"},
      {"decode", "--raw", "plain.bin", "target"},
      {"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
       "--plus", "plus", "--output", "target"},
  };
  const std::vector<std::string> before = ListTree(".");
  for (const std::vector<std::string>& command : commands) {
    const ProcessResult run = Pack(command);
    EXPECT_EQ(run.status, 1) << command[0];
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
                                      fs::create_directory("target");
                                      WriteHostFile("target/kept", "x");
                                    },
                                    "a directory"},
                      SpecialOutput{"Fifo", [] { ASSERT_EQ(mkfifo("target", 0644), 0); }, "a FIFO"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(BuiltInstallerTest, ProgressGoesToATerminalOnlyAndQuietSilencesIt) {
  for (const char* command : {"verify", "contents"}) {
    EXPECT_NE(RunOnTerminal({command, "upgr62.exe"}).find("verifying [########################] 100%"),
              std::string::npos)
        << command;
    EXPECT_EQ(RunOnTerminal({command, "-q", "upgr62.exe"}).find("verifying"), std::string::npos)
        << command;
    const ProcessResult toFiles = command == std::string("verify")
                                      ? Pack({command, "--program", "program", "upgr62.exe"})
                                      : Pack({command, "upgr62.exe"});
    EXPECT_EQ(toFiles.status, 0);
    EXPECT_EQ(toFiles.err, "") << command;
  }
  const std::string built = RunOnTerminal(
      {"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(), "--plus",
       "plus", "--output", "again.exe"});
  EXPECT_NE(built.find("packing   [########################] 100% 2/2 files"), std::string::npos)
      << built;
  const ProcessResult toFiles =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", "plus", "--output", "again.exe"});
  EXPECT_EQ(toFiles.status, 0);
  EXPECT_EQ(toFiles.err, "");
}

struct Invocation {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  const char* message;  // on standard error, or on standard output for help
};

class PackInvocationTest : public PackRefusalTest,
                           public ::testing::WithParamInterface<Invocation> {};

TEST_P(PackInvocationTest, AnswersAsDocumented) {
  const ProcessResult run = Pack(GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status);
  const std::string& said = GetParam().status == 0 ? run.out : run.err;
  EXPECT_NE(said.find(GetParam().message), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, PackInvocationTest,
    ::testing::Values(
        Invocation{"Help", {"--help"}, 0, "Usage: upgr62-pack COMMAND"},
        Invocation{"BuildHelp", {"build", "--help"}, 0,
                   "Usage: upgr62-pack build [-q] [--strict] [--target linux|windows] [--program"},
        Invocation{"BuildOtherTarget", {"build", "--target", "dos", "--plus", "plus", "--output", "out.exe"}, 2,
                   "--target takes linux or windows, not \"dos\""},
        Invocation{"CabHelp", {"cab", "--help"}, 0, "Usage: upgr62-pack cab DIR OUT"},
        Invocation{"EncodeHelp", {"encode", "--help"}, 0, "Usage: upgr62-pack encode IN OUT"},
        Invocation{"DecodeHelp", {"decode", "--help"}, 0, "Usage: upgr62-pack decode [--raw] IN OUT"},
        Invocation{"ListHelp", {"list", "--help"}, 0, "Usage: upgr62-pack list"},
        Invocation{"VerifyHelp", {"verify", "--help"}, 0, "Usage: upgr62-pack verify [-q] [--program PROGRAM] FILE"},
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
        Invocation{"ContentsHelp", {"contents", "--help"}, 0, "Usage: upgr62-pack contents [-q] FILE"},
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
            "VerifyContainer", {"verify", "plus/qel.mgm"}, 1, "the payload breaks at offset"},
        Invocation{"EncodeMissingInput",
                   {"encode", "nothing", "out"},
                   1,
                   "the input \"nothing\" does not exist"}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace qel::test
