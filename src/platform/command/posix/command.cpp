// The command interpreter: COMSPEC /C line where COMSPEC is set, otherwise a
// built-in runner that finds the program as DOS does and honours >, >> and <.
//
// The command never sees the terminal: its standard streams are NUL or the
// files the line names, it has no descriptor of this program's, and it runs
// in a session of its own, so it cannot open the terminal either. Whatever it
// writes therefore cannot disturb the screen the program shows.
#include "platform/command/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/command/command_line.h"
#include "platform/console/console.h"
#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/host_names.h"
#include "platform/dos_files/posix/posix_names.h"
#include "core/dos_text.h"
#include "platform/dos_files/file_table.h"
#include "core/posix/unique_fd.h"
#include "core/posix/write_all.h"
#include "platform/errors/run_time_error.h"

extern char** environ;

namespace qel {
namespace {

constexpr std::string_view kBadCommand = "Bad command or file name\r\n";
constexpr std::string_view kFileNotFound = "File not found\r\n";
constexpr std::string_view kSyntaxError = "Syntax error\r\n";

// A descriptor above the standard three. If the program's own standard
// streams are closed, a new descriptor may be 0, 1 or 2, which the child's
// streams are about to be made into.
posix::UniqueFd AboveStandardStreams(int descriptor) {
  posix::UniqueFd fd(descriptor);
  if (fd.valid() && fd.get() < 3) fd.Reset(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  return fd;
}

void WriteMessage(const posix::UniqueFd& output, std::string_view message) {
  // The message is for whoever reads the command's output; if it cannot be
  // written there, there is nowhere else it may go.
  posix::WriteAll(output.get(), message);
}

// Starts program with its streams on input, output and error, and waits for it.
// False when it could not be started.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int input, int output,
                int error, int* exitStatus) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The command starts with every signal at its default (this program ignores
  // SIGXFSZ, for one) and none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  const int failure = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) return false;
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  ForgetDirectoryListings();  // the program may have changed any directory
  if (exitStatus != nullptr) {
    // Ended by a signal counts as a failure of the command.
    if (waited == child) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return true;
}

bool IsProgram(const std::string& hostPath) {
  struct stat info {};
  return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories = {""};  // the current directory first
  const char* path = std::getenv("PATH");
  if (path == nullptr) return directories;
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    directories.push_back(entry.empty() ? "." : std::string(entry));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return directories;
}

// The host path of the program a command word names: where the word has a
// directory, there only; otherwise the current directory, then PATH. A word
// without an extension is word.COM, word.EXE, then the word itself.
std::optional<std::string> FindProgram(std::string_view word) {
  const DosNameParts parts = SplitDosName(word);
  if (parts.file.empty()) return std::nullopt;
  const std::vector<std::string> directories =
      parts.directory.empty() ? SearchDirectories() : std::vector{ResolveDosName(parts.directory).path};
  std::vector<std::string> candidates = {parts.file};
  if (parts.file.find('.') == std::string::npos) {
    candidates = {parts.file + ".COM", parts.file + ".EXE", parts.file};
  }
  for (const std::string& directory : directories) {
    for (const std::string& candidate : candidates) {
      const std::optional<std::string> entry = FindEntry(directory, candidate);
      if (!entry) continue;
      const std::string hostPath = JoinHostPath(directory, *entry);
      if (IsProgram(hostPath)) return hostPath;
    }
  }
  return std::nullopt;
}

// The command's standard output: NUL, or the file of > (emptied) or >>
// (written at its end). Invalid when the file cannot be written.
posix::UniqueFd OpenOutput(const std::string& name, bool append) {
  const HostName host = ResolveDosName(name);
  if (host.nullDevice) return AboveStandardStreams(open("/dev/null", O_WRONLY | O_CLOEXEC));
  struct stat info {};
  if (stat(host.path.c_str(), &info) == 0 && IsReadOnlyMode(info.st_mode)) {
    return {};  // read-only
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const DirectoryChange change = BeginDirectoryChange(host.path);
  posix::UniqueFd output = AboveStandardStreams(open(host.path.c_str(), flags, CreationMode(name)));
  EndDirectoryChange(change, host.path);
  return output;
}

posix::UniqueFd OpenInput(const std::string& name) {
  const HostName host = ResolveDosName(name);
  posix::UniqueFd input = AboveStandardStreams(open(host.path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (input.valid() && fstat(input.get(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return input;
}

std::optional<int> RunBuiltIn(std::string_view line) {
  const ParsedCommandLine parsed = ParseCommandLine(line);
  const posix::UniqueFd nul = AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!nul.valid()) return std::nullopt;
  const posix::UniqueFd output =
      parsed.output ? OpenOutput(*parsed.output, parsed.appendOutput) : posix::UniqueFd();
  if (parsed.output && !output.valid()) return std::nullopt;  // nowhere to write even a message: not run
  const posix::UniqueFd& out = parsed.output ? output : nul;
  if (parsed.syntaxError) {
    WriteMessage(out, kSyntaxError);
    return std::nullopt;
  }
  const posix::UniqueFd input = parsed.input ? OpenInput(*parsed.input) : posix::UniqueFd();
  if (parsed.input && !input.valid()) {
    WriteMessage(out, kFileNotFound);
    return std::nullopt;
  }
  if (parsed.words.empty()) return 0;

  const std::optional<std::string> program = FindProgram(parsed.words.front());
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < parsed.words.size(); ++i) arguments.push_back(Cp437ToUtf8(parsed.words[i]));
  const int in = parsed.input ? input.get() : nul.get();
  // Not found or not startable is no failure of this program: the command
  // says so on its output, as DOS's interpreter does, and counts as ended.
  int status = -1;
  if (!program || !RunAndWait(*program, arguments, in, out.get(), nul.get(), &status)) {
    WriteMessage(out, kBadCommand);
    return std::nullopt;
  }
  return status < 0 ? std::nullopt : std::optional<int>(status);
}

}  // namespace

std::optional<int> RunCommand(std::string_view commandLine) {
  const std::string_view line = CutCommandLine(commandLine);
  FlushAllFiles();  // the command sees everything written so far
  // The command may run for a while: the user sees the screen as it is now,
  // not a frame that the front end held back.
  PresentScreen(true);
  const char* interpreter = std::getenv("COMSPEC");
  if (interpreter != nullptr && *interpreter != '\0') {
    const posix::UniqueFd nul = AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nul.valid()) return std::nullopt;
    int status = -1;
    if (!RunAndWait(interpreter, {"/C", Cp437ToUtf8(line)}, nul.get(), nul.get(), nul.get(), &status)) {
      return std::nullopt;
    }
    return status < 0 ? std::nullopt : std::optional<int>(status);
  }
  return RunBuiltIn(line);
}

}  // namespace qel
