// The command interpreter: the built-in runner's program search, redirection
// and line rules, and COMSPEC.
#include "platform/command/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/command/command_line.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::WriteHostFile;

// Sets (or, with nullopt, removes) an environment variable for its lifetime.
class ScopedEnvironment {
 public:
  // The old value is copied into a string before the variable is changed, because the pointer from
  // getenv may no longer be valid after setenv or unsetenv.
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty old_ means the variable was not set, which differs from being set to an empty text,
  // so it is removed again. Nested objects undo their changes in reverse order.
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The host starts a script by its #! line and execute bits, whatever its name ends in, so these
// scripts can pose as .exe and .com programs.
void WriteScript(const fs::path& path, const std::string& body) {
  WriteHostFile(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory("bin");
    // The noise on standard error appears in none of the expected outputs, which shows that >
    // takes standard output alone.
    WriteScript("echo.exe", "echo \"$@\"; echo noise >&2");
    WriteScript("copy.exe", "cat");
    // printf repeats its format for each argument, so the file holds the argument count and then
    // every argument, each closed by a bar. Empty or joined arguments would show.
    WriteScript("args.exe", "printf '%s|' \"$#\" \"$@\" > args.txt");
  }

  // Runs the line with this process's own standard output and error caught,
  // and returns what reached them (nothing should).
  std::string RunCatchingOwnOutput(std::string_view line) {
    // Text still in the stdio buffers has to go out first, or it would land in caught.out and look
    // like output of the command.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    const int caught = open("caught.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both streams share one open file and so one write position; neither can overwrite what the
    // other wrote.
    dup2(caught, STDOUT_FILENO);
    dup2(caught, STDERR_FILENO);
    close(caught);
    RunCommand(line);
    // The real streams come back before anything is checked, so that failure messages reach the
    // terminal. The saved descriptors are then closed, or each call would use up two.
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    const std::string text = ReadHostFile("caught.out");
    fs::remove("caught.out");
    return text;
  }

  // The order of these members matters: path needs scratch, and scope needs frontEnd. They are
  // destroyed in reverse, so the environment is restored before the scratch directory goes.
  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
  // Without COMSPEC the built-in runner handles the line, which most tests here are about.
  ScopedEnvironment noInterpreter{"COMSPEC", std::nullopt};
  // The inherited PATH stays behind bin because the scripts themselves call programs such as cat.
  ScopedEnvironment path{"PATH", (scratch.path() / "bin").string() + ":" + std::getenv("PATH")};
};

TEST_F(CommandTest, CurrentDirectoryComesBeforePath) {
  WriteScript("tool.exe", "echo here > marker");
  WriteScript("bin/tool.exe", "echo path > marker");
  RunCommand("tool");
  EXPECT_EQ(ReadHostFile("marker"), "here\n");
  // With the nearer file gone, the same word must now find the one in bin.
  fs::remove("tool.exe");
  RunCommand("tool");
  EXPECT_EQ(ReadHostFile("marker"), "path\n");
}

// Tool fits both TOOL.COM and tool.exe, and .COM wins. A word with its own extension selects that
// file, and PLAIN finds a file that has no extension.
TEST_F(CommandTest, ComComesBeforeExeAndCaseIsIgnored) {
  WriteScript("TOOL.COM", "echo com > marker");
  WriteScript("tool.exe", "echo exe > marker");
  WriteScript("plain", "echo plain > marker");
  RunCommand("Tool");
  EXPECT_EQ(ReadHostFile("marker"), "com\n");
  RunCommand("TOOL.EXE");
  EXPECT_EQ(ReadHostFile("marker"), "exe\n");
  RunCommand("PLAIN");
  EXPECT_EQ(ReadHostFile("marker"), "plain\n");
}

TEST_F(CommandTest, AWordWithADirectoryIsLookedForThereOnly) {
  fs::create_directory("Sub");
  WriteScript("Sub/Deep.exe", "echo deep > marker");
  WriteScript("bin/deep.exe", "echo path > marker");
  RunCommand("sub\\deep");
  EXPECT_EQ(ReadHostFile("marker"), "deep\n");
  // bin/deep.exe would fit if PATH were searched. The runner's own message follows the redirection
  // too, which is how the test can read it.
  RunCommand("other\\deep > out.txt");
  EXPECT_EQ(ReadHostFile("out.txt"), "Bad command or file name\r\n");
}

struct RedirectionCase {
  const char* what;
  const char* line;
  const char* output;  // what out.txt holds afterwards
};

class Redirections : public CommandTest, public ::testing::WithParamInterface<RedirectionCase> {};

// out.txt starts with known text, so a line that must leave it alone is recognised by "before"
// still being there.
TEST_P(Redirections, RouteTheStreams) {
  WriteHostFile("in.txt", "from the file\n");
  WriteHostFile("out.txt", "before\n");
  EXPECT_EQ(RunCatchingOwnOutput(GetParam().line), "") << GetParam().what;
  EXPECT_EQ(ReadHostFile("out.txt"), GetParam().output) << GetParam().what;
  // NUL is a device, so naming it must not create a file.
  EXPECT_FALSE(fs::exists("nul")) << GetParam().what;
}

// Messages of the runner end in CR LF, output of the scripts in LF alone. Without < the program
// finds its input at an end at once, so cat writes nothing and does not wait for the keyboard.
INSTANTIATE_TEST_SUITE_P(
    Command, Redirections,
    ::testing::Values(
        RedirectionCase{"output replaced", "echo.exe hello > out.txt", "hello\n"},
        RedirectionCase{"output appended", "echo.exe more >>out.txt", "before\nmore\n"},
        RedirectionCase{"the name matched but for case", "echo.exe x >OUT.TXT", "x\n"},
        RedirectionCase{"input from a file", "copy.exe <in.txt> out.txt", "from the file\n"},
        RedirectionCase{"no input without <", "copy.exe > out.txt", ""},
        RedirectionCase{"NUL takes the output", "echo.exe hello > nul", "before\n"},
        RedirectionCase{"nothing reaches the screen", "echo.exe loud", "before\n"},
        RedirectionCase{"a missing program", "nosuch -o x > out.txt", "Bad command or file name\r\n"},
        RedirectionCase{"a missing program, output to NUL", "nosuch -o x > nul", "before\n"},
        RedirectionCase{"a missing input file", "copy.exe < none.txt > out.txt", "File not found\r\n"},
        RedirectionCase{"a redirection without a name", "copy.exe > out.txt <", "Syntax error\r\n"}),
    [](const auto& testCase) {
      std::string name = testCase.param.what;
      // Test names may hold only letters, digits and underscores: "no input without <" becomes
      // no_input_without__. The cast is needed because isalnum is undefined for negative values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// junk.exe is found and may be executed, but the host cannot load it. That gives the same message
// as a program that was not found.
TEST_F(CommandTest, AProgramThatCannotStartIsNoError) {
  WriteHostFile("junk.exe", "not a program");
  fs::permissions("junk.exe", fs::perms::owner_all);
  RunCommand("junk > out.txt");
  EXPECT_EQ(ReadHostFile("out.txt"), "Bad command or file name\r\n");
  // These two calls have no expectation of their own; they pass by not throwing.
  RunCommand("nosuch");
  RunCommand("");
}

TEST_F(CommandTest, ArgumentsSplitAtBlanks) {
  RunCommand("args.exe  one   two\tthree");
  EXPECT_EQ(ReadHostFile("args.txt"), "3|one|two|three|");
}

// "args.exe " takes 9 of the 124 characters, so 115 of the 200 x's remain and the redirection
// behind them is lost.
TEST_F(CommandTest, TheLineIsCutTo124Characters) {
  const std::string line = "args.exe " + std::string(200, 'x') + " > out.txt";
  RunCommand(line);
  EXPECT_EQ(ReadHostFile("args.txt"), "1|" + std::string(kCommandLineLimit - 9, 'x') + "|");
  EXPECT_FALSE(fs::exists("out.txt")) << "the redirection was cut off with the rest";
}

TEST_F(CommandTest, TheCommandSeesWhatWasWrittenSoFar) {
  OpenFile("data.txt", FileMode::kOutput, 1);
  // File 1 is still open when the command runs, so the text must reach the disk before the command
  // starts, not only at CloseFile.
  WriteText(1, "still open");
  RunCommand("copy.exe < data.txt > out.txt");
  EXPECT_EQ(ReadHostFile("out.txt"), "still open");
  CloseFile(1);
}

// A descriptor left open without close-on-exec (as another part of the
// program might) must not reach the command: through it the command could
// write to the terminal.
TEST_F(CommandTest, TheCommandGetsNoneOfTheProgramsDescriptors) {
  const int leaked = open(".", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // dup2 leaves close-on-exec off for the copy. The fixed number 40 lets the script look for it by
  // name and lies above the low numbers in ordinary use.
  ASSERT_EQ(dup2(leaked, 40), 40);
  WriteScript("fds.exe", "if [ -e /proc/$$/fd/40 ]; then echo open; else echo closed; fi > marker");
  RunCommand("fds");
  close(40);
  close(leaked);
  EXPECT_EQ(ReadHostFile("marker"), "closed\n");
}

TEST_F(CommandTest, ComspecRunsTheLineWhenSet) {
  WriteScript("shell.sh", "printf '%s|%s' \"$1\" \"$2\" > marker");
  const ScopedEnvironment interpreter("COMSPEC", (scratch.path() / "shell.sh").string());
  const std::string line = "pkunzip -o qel62pls.zip > nul";
  // The line has 29 characters, so 95 of the 200 blanks fit within the limit of 124 and "cut"
  // falls away. The interpreter gets /C and then the rest as one argument, with the redirection
  // left in for it to carry out.
  RunCommand(line + std::string(200, ' ') + "cut");
  EXPECT_EQ(ReadHostFile("marker"), "/C|" + line + std::string(kCommandLineLimit - line.size(), ' '));
}

// The built-in runner does not step in: echo.exe exists and would have created out.txt.
TEST_F(CommandTest, AMissingComspecProgramIsNoError) {
  const ScopedEnvironment interpreter("COMSPEC", (scratch.path() / "missing.sh").string());
  RunCommand("echo.exe hello > out.txt");
  EXPECT_FALSE(fs::exists("out.txt"));
}

}  // namespace
}  // namespace qel
