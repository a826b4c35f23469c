#include "pack/dry_run/dry_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include <zlib.h>

#include "pack/cli.h"
#include "core/dos_text.h"
#include "core/kit_names.h"
#include "pack/proof/identity_check.h"
#include "pack/pack_error.h"
#include "pack/proof/installer_release.h"
#include "pack/dry_run/terminal_screen.h"
#include "pack/dry_run/sandbox.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The installer's prompts and what a user answers to each, in their order.
struct Prompt {
  const char* shows;
  const char* answer;
  const char* step;
};
constexpr Prompt kPrompts[] = {
    {"Your choice:", "1\r", "menu: chose 1 (Perform Upgrade)"},
    {"(y/n) ?", "y\r", "disk-space question: answered y"},
    {"Press a key", " ", "final message: pressed a key"},
};

constexpr auto kKeyGap = std::chrono::milliseconds(100);

constexpr const char* kFailureText = "An error occurred while performing the upgrade";

// Set by SIGINT, SIGTERM and SIGHUP while the installer runs, so that an
// interrupted dry run still ends its child and removes its scratch directory.
volatile std::sig_atomic_t interrupted = 0;
void NoteInterruption(int) { interrupted = 1; }

class InterruptionsNoted {
 public:
  InterruptionsNoted() {
    struct sigaction action {};
    action.sa_handler = NoteInterruption;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &old_[i]);
  }
  ~InterruptionsNoted() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  InterruptionsNoted(const InterruptionsNoted&) = delete;
  InterruptionsNoted& operator=(const InterruptionsNoted&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)] {};
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host path below the product directory of a record name.
fs::path HostPathOf(const std::string& recordName) {
  std::string name = Cp437ToUtf8(recordName);
  for (char& c : name) c = c == '\\' ? '/' : c;
  return fs::path(name);
}

struct ChildRun {
  bool exited = false;
  int status = -1;  // exit status when exited normally, else -1
  std::string signal;
  bool timedOut = false;
  bool interrupted = false;
  bool sawFailureMessage = false;
  std::size_t promptsAnswered = 0;
  std::string lastScreen;  // rows without trailing blank lines
};

// What starts the installer in the product directory: the program and its
// words, and what is set in its environment.
struct StartCommand {
  std::vector<std::string> words;  // words[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment;  // an empty value unsets
};

ChildRun RunOnPseudoTerminal(const fs::path& directory, int timeoutSeconds,
                             const std::vector<std::string>& sandbox, const StartCommand& start) {
  winsize size{};
  size.ws_row = TerminalScreen::kRows;
  size.ws_col = TerminalScreen::kColumns;
  // Made before the fork: no allocation after it.
  std::vector<std::string> confined = sandbox;
  confined.insert(confined.end(), start.words.begin(), start.words.end());
  std::vector<char*> confinedWords;
  for (std::string& word : confined) confinedWords.push_back(word.data());
  confinedWords.push_back(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    throw PackError(std::string("no pseudo-terminal for the dry run: ") + std::strerror(errno) +
                    "; check that pseudo-terminals can be opened here");
  }
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("COMSPEC");  // the installer's own interpreter, as on a user's machine
    for (const auto& [name, value] : start.environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    execv(confinedWords[0], confinedWords.data());
    _exit(127);
  }

  ChildRun run;
  TerminalScreen screen;
  const InterruptionsNoted noted;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  // An answer is typed a key at a time, as a user types it: Wine's console
  // can lose a key that comes in one piece with the one before.
  std::string typing;
  Clock::time_point nextKey = Clock::now();
  for (;;) {
    if (Clock::now() >= deadline) {
      run.timedOut = true;
      break;
    }
    if (interrupted != 0) {
      run.interrupted = true;
      break;
    }
    pollfd wait{master, POLLIN, 0};
    const int ready = poll(&wait, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EIO: the child closed its side
      screen.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      if (screen.Shows(kFailureText)) run.sawFailureMessage = true;
    }
    if (!typing.empty() && Clock::now() >= nextKey) {
      if (write(master, typing.data(), 1) < 0 && errno != EINTR) break;
      typing.erase(0, 1);
      nextKey = Clock::now() + kKeyGap;
    }
    if (typing.empty() && run.promptsAnswered < std::size(kPrompts) &&
        screen.Shows(kPrompts[run.promptsAnswered].shows)) {
      typing = kPrompts[run.promptsAnswered].answer;
      run.lastScreen = screen.Text();
      ++run.promptsAnswered;
    }
  }
  // The installer clears the screen as it ends; what it showed last is the
  // screen of its last prompt, unless it never got that far.
  if (run.timedOut || run.interrupted || run.promptsAnswered == 0) run.lastScreen = screen.Text();
  if (run.timedOut || run.interrupted) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  close(master);
  if (WIFEXITED(status)) {
    run.exited = true;
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = strsignal(WTERMSIG(status));
  }
  return run;
}

std::uint32_t Crc32OfFile(const fs::path& path, std::uint64_t& length) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uLong crc = crc32_z(0, nullptr, 0);
  length = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block.data()), got);
    length += got;
  }
  return static_cast<std::uint32_t>(crc);
}

void CompareDirectory(const fs::path& product, std::span<const PlusFile> plusFiles, const std::string& plusLine,
                      std::vector<std::string>& differences) {
  for (const PlusFile& file : plusFiles) {
    const fs::path path = product / HostPathOf(file.name);
    const std::string shown = HostPathOf(file.name).string();
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
      differences.push_back("the plus file " + shown + " did not arrive");
      continue;
    }
    std::uint64_t length = 0;
    const std::uint32_t crc = Crc32OfFile(path, length);
    if (length != file.length || crc != file.crc32) {
      differences.push_back("the plus file " + shown + " arrived with other bytes (" +
                            std::to_string(length) + " bytes instead of " +
                            std::to_string(file.length) + ")");
    }
  }
  for (const char* temporary : {kContainerFileName, kStepUpFileName, kStepUpArchiveFileName}) {
    if (fs::exists(fs::symlink_status(product / temporary))) {
      differences.push_back(std::string("the temporary file ") + temporary + " was left behind");
    }
  }
  for (const char* kept : {kExtractorFileName, kMarkerFileName}) {
    if (!fs::exists(fs::symlink_status(product / kept))) {
      differences.push_back(std::string(kept) + " is missing afterwards");
    }
  }
  if (ReadText(product / kVersionFileName) != plusLine + "\r\n") {
    differences.push_back("qel.vrs does not hold the plus version line \"" + plusLine + "\" and CR LF");
  }
}

// How the installer is started: a Linux one as it is, a Windows one under
// Wine, in a Wine configuration of the run's own inside the scratch
// directory (made at its first start, which takes some seconds), headless
// and without Wine's diagnostics.
struct InstallerStart {
  StartCommand command;
  SandboxNeeds needs;
  std::string step;  // a line for the run's steps; empty for a Linux installer
};

InstallerStart HowToStart(const fs::path& installer, const fs::path& scratch) {
  InstallerStart start;
  const std::optional<IdentityMark> mark = FindIdentityMarkInFile(installer, 0, ProgramEnd(installer));
  if (!mark || mark->kind != ProgramKind::kWindowsInstaller) {
    start.command.words = {std::string("./") + kInstallerFileName};
    return start;
  }
  const fs::path wine = FindOnPath("wine");
  if (wine.empty()) {
    throw PackError("\"" + installer.string() + "\" is a Windows installer, which the dry run starts under "
                    "Wine, and wine is not on PATH; install Wine (the Debian packages wine and wine64), "
                    "or try the installer on Windows");
  }
  const fs::path prefix = scratch / "wine";
  const fs::path temporary = scratch / "wine-tmp";
  fs::create_directory(prefix);
  fs::create_directory(temporary);
  start.command.words = {wine.string(), kInstallerFileName};
  // Debian's Wine keeps its server's socket in TMPDIR.
  start.command.environment = {{"WINEPREFIX", prefix.string()},
                               {"TMPDIR", temporary.string()},
                               {"WINEDEBUG", "-all"},
                               // No menu entries, no .NET or HTML engine to offer.
                               {"WINEDLLOVERRIDES", "winemenubuilder.exe,mscoree,mshtml=d"}};
  // Headless: no window of Wine's own on the vendor's desktop.
  for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY"}) start.command.environment.emplace_back(display, "");
  start.needs.writable = {prefix, temporary};
  // Wine as its makers ship it keeps that socket below /tmp/.wine-UID.
  start.needs.runtimeFolders = {fs::path("/tmp/.wine-" + std::to_string(geteuid()))};
  start.step = "Windows installer: run under Wine (" + wine.string() + "), in a Wine configuration of its own";
  return start;
}

}  // namespace

DryRunResult DryRunInstaller(const fs::path& installer, std::span<const PlusFile> plusFiles,
                             int timeoutSeconds, bool sandboxed) {
  // The lines the installer carries in its release block, or the kit's.
  const ReleaseSettings release = InstallerReleaseSettings(installer);
  const TemporaryDirectory scratch;
  const fs::path product = scratch.path() / "qel62";
  fs::create_directory(product);
  {
    std::ofstream version(product / kVersionFileName, std::ios::binary);
    version << release.installedLine << "\r\n";
    if (!version) throw PackError("the scratch QEL 6.2 directory cannot be written; check TMPDIR");
  }
  std::error_code error;
  fs::copy_file(installer, product / kInstallerFileName, error);
  if (error) {
    throw PackError("\"" + installer.string() + "\" cannot be copied into the scratch directory: " +
                    error.message() + "; check TMPDIR and the free space");
  }
  fs::permissions(product / kInstallerFileName, fs::perms::owner_all, fs::perm_options::add, error);

  DryRunResult result;
  result.steps.push_back("scratch QEL 6.2 directory with qel.vrs and upgr62.exe");
  const InstallerStart start = HowToStart(installer, scratch.path());
  if (!start.step.empty()) result.steps.push_back(start.step);
  const SandboxPlan sandbox =
      sandboxed ? PlanSandbox(product, scratch.path() / "layers", start.needs) : SandboxPlan{};
  result.steps.push_back(sandboxed ? sandbox.description
                                   : "no sandbox: the installer ran as this user, unconfined");
  const ChildRun run = RunOnPseudoTerminal(product, timeoutSeconds, sandbox.prefix, start.command);
  // The host's mounts may change between the sandbox's test and the run.
  if (sandboxed && run.promptsAnswered == 0 && run.lastScreen.starts_with("bwrap: ")) {
    RemoveLayers(sandbox.layers);
    std::string said = run.lastScreen.substr(0, run.lastScreen.find("\n\n"));
    for (char& c : said) c = c == '\n' ? ' ' : c;
    throw PackError("the dry run's sandbox could not be set up (" + said +
                    "); run the dry run again, or give --no-sandbox to run the installer unconfined");
  }
  result.timedOut = run.timedOut;
  for (std::size_t i = 0; i < run.promptsAnswered; ++i) result.steps.push_back(kPrompts[i].step);

  std::vector<std::string>& differences = result.differences;
  if (run.interrupted) {
    differences.push_back("the dry run was interrupted, and the installer stopped");
  } else if (run.timedOut) {
    differences.push_back("the installer did not end within " + std::to_string(timeoutSeconds) +
                          (timeoutSeconds == 1 ? " second" : " seconds") + " and was stopped");
  } else if (!run.exited) {
    differences.push_back("the installer was ended by a signal (" + run.signal + ")");
  } else if (run.status != 0) {
    differences.push_back("the installer exited with status " + std::to_string(run.status));
  }
  if (run.sawFailureMessage) differences.push_back("the installer showed its failure message");
  if (run.promptsAnswered < std::size(kPrompts)) {
    differences.push_back(std::string("the installer never showed \"") +
                          kPrompts[run.promptsAnswered].shows + "\"");
  }
  for (const std::string& written : WritesOutside(sandbox)) {
    differences.push_back("the installer wrote " + written +
                          " outside its scratch directory (into the sandbox's layer only; the host was left as it was)");
  }
  if (sandboxed) RemoveLayers(sandbox.layers);
  CompareDirectory(product, plusFiles, release.plusLine, differences);
  if (!differences.empty()) {
    std::string shown = run.lastScreen;
    while (shown.size() >= 2 && shown.ends_with("\n\n")) shown.pop_back();
    differences.push_back("the last screen it showed:\n" + shown);
  }
  return result;
}

}  // namespace qel::pack
