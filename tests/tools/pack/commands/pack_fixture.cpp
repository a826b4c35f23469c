#include "tools/pack/commands/pack_fixture.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <sstream>

#include "pack/build/program_release.h"
#include "pack/proof/installer_release.h"

namespace qel::test {

namespace fs = std::filesystem;

ProcessResult Pack(const std::vector<std::string>& arguments) {
  return RunProcess(KitProgram("upgr62-pack"), arguments);
}

ProcessResult PackBounded(const std::vector<std::string>& arguments) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves terabytes for its shadow memory before
  // main: its build keeps the time bound only.
  const char* bounds = "exec timeout 20 \"$0\" \"$@\"";
#else
  // ulimit -v counts in KiB, and 131072 of them are 128 MiB. The limit is set in the shell and
  // passes to the packer through exec, which also makes the status of timeout the one the test
  // sees.
  const char* bounds = "ulimit -v 131072 && exec timeout 20 \"$0\" \"$@\"";
#endif
  // The word after the script becomes $0 and the rest "$@", so arguments reach the packer unsplit,
  // whatever characters they hold.
  std::vector<std::string> words = {"-c", bounds, KitProgram("upgr62-pack").string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProcess("/bin/sh", words);
}

std::string Bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps at 2^32, which keeps the sequence the same on each run; a shorter
    // count with the same seed gives a prefix of a longer one.
    state = state * 1103515245u + 12345u;
    // Takes bits 23 to 30, since the low bits of such a generator repeat after few steps. Seed 1
    // gives the state 1103527590 and so the first byte 131.
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

void MakeEdgePlusTree(const fs::path& root) {
  fs::create_directories(root / "data" / "archive" / "1995");
  fs::create_directories(root / "Stra\u00dfe");
  WriteHostFile(root / "caf\u00e9.txt", "caf\u00e9");
  WriteHostFile(root / "Stra\u00dfe" / "\u00dcbung.dat", Bytes(10, 5));
  WriteHostFile(root / "qel.mgm", "plus marker\r\n");
  WriteHostFile(root / "qel.exe", Bytes(64000, 1));
  WriteHostFile(root / "empty.dat", "");
  // One byte more than the 32000 of a copy block, of which the 64000 bytes of qel.exe are exactly
  // two.
  WriteHostFile(root / "data" / "ledger.dat", Bytes(32001, 2));
  WriteHostFile(root / "data" / "archive" / "1995" / "q1.dat", Bytes(5, 3));
}

std::vector<std::vector<std::string>> Words(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  // A blank line yields an empty vector, so the rows keep their positions.
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    lines.emplace_back(std::istream_iterator<std::string>(words),
                       std::istream_iterator<std::string>());
  }
  return lines;
}

std::string RunOnTerminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> argvStrings{KitProgram("upgr62-pack").string()};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  // These pointers lead into argvStrings, which must not grow or change from here on; the list
  // ends with the null that execv requires.
  std::vector<char*> argv;
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int master = -1;
  // The child gets the new terminal as its standard input, output and error, so the packer sees a
  // terminal on all three.
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    execv(argv[0], argv.data());
    // Ends a child whose execv failed without running the test process's exit handlers or flushing
    // its copied buffers.
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    // On Linux a read from the master fails with EIO once the last holder of the terminal has
    // closed it, so an error is the usual end here and not a failure.
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  waitpid(child, nullptr, 0);
  return seen;
}

void FillReleaseBlockAsBuildDoes(const fs::path& installer) {
  const std::optional<std::uint64_t> block = pack::FindReleaseBlockInFile(installer);
  ASSERT_TRUE(block.has_value()) << installer;
  const int fd = open(installer.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << installer;
  // Has to come after every other change to the file, because the checksum written here covers its
  // contents.
  pack::FillReleaseBlock(fd, fs::file_size(installer), *block, pack::KitReleaseSettings());
  close(fd);
}

void BuiltInstallerTest::SetUp() {
  fs::create_directory("plus");
  WriteHostFile("plus/qel.mgm", "marker");
  WriteHostFile("plus/qel.exe", Bytes(70000, 9));
  WriteHostFile("program", StandInInstallerProgram("stand-in program " + Bytes(3000, 4)));
  const ProcessResult built =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", "plus", "--output", "upgr62.exe"});
  // A fatal failure in SetUp keeps the test body from running on an installer that does not exist.
  ASSERT_EQ(built.status, 0) << built.err;
  installer_ = ReadHostFile("upgr62.exe");
}

std::size_t BuiltInstallerTest::ProgramSize() const { return fs::file_size("program"); }
std::size_t BuiltInstallerTest::ExtractorSize() const { return fs::file_size(KitProgram("pkunzip.exe")); }

void PackRefusalTest::SetUp() {
  fs::create_directory("plus");
  WriteHostFile("plus/qel.mgm", "marker");
  WriteHostFile("program", StandInInstallerProgram());
}

// Returns the result unchecked, so a test can expect the build to fail.
ProcessResult PackRefusalTest::Build() {
  return Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
               "--plus", "plus", "--output", "upgr62.exe"});
}

const std::string kAddress = "help@vendor-of-qel.test";
// 37 characters and 22 dots make 59, and the plus line below is 35 and 26, so 61;
// PackReleaseTest::SetUp checks both against the required lengths. The quotes, the dollar sign,
// the semicolon and the backslash test that the text passes through unchanged.
const std::string kInstalledLine = std::string("QEL 6.2 \"as\" the vendor's $names; it\\").append(22, '.');
const std::string kPlusLine = std::string("QEL V6.2plus as the vendor names it").append(26, '+');

std::vector<std::string> BuildWith(std::vector<std::string> settings) {
  std::vector<std::string> arguments = {"build", "--plus", "plus", "--output", "upgr62.exe"};
  arguments.insert(arguments.end(), settings.begin(), settings.end());
  return arguments;
}

void PackReleaseTest::SetUp() {
  ASSERT_EQ(kInstalledLine.size(), kInstalledLineBytes);
  ASSERT_EQ(kPlusLine.size(), kPlusLineBytes);
  fs::create_directories("plus");
  WriteHostFile("plus/qel.mgm", "marker");
  WriteHostFile("plus/qel.exe", "plus program");
}

}  // namespace qel::test
