#include "pack/dry_run/installation_copy.h"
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

#include "core/posix/unique_fd.h"
#include "pack/cli.h"
#include "core/dos_text.h"
#include "core/kit_names.h"
#include "pack/proof/identity_check.h"
#include "pack/pack_error.h"
#include "pack/proof/installer_release.h"
#include "pack/dry_run/installer_limits.h"
#include "pack/dry_run/room.h"
#include "pack/dry_run/sandbox.h"
#include "pack/shown_name.h"
#include "pack/dry_run/closing_lines.h"
#include "pack/dry_run/terminal_screen.h"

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
// Enough of the installer's last output for its closing lines.
constexpr std::size_t kLastOutputBytes = 8192;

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
  std::string lastOutput;  // the last bytes it wrote, where its closing lines stand
};

// What starts the installer in the product directory: the program and its
// words, and what is set in its environment.
struct StartCommand {
  std::vector<std::string> words;  // words[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment;  // an empty value unsets
};

// How a confined installer runs: the sandbox's command line, its limits and
// a clean environment, which carries none of the vendor's settings, keys or
// sockets.
struct Confinement {
  std::vector<std::string> prefix;  // empty: unconfined
  InstallerLimits limits;
  std::vector<std::pair<std::string, std::string>> environment;
};

// The installer's environment: the vendor's own when unconfined, else only
// what a terminal program needs; then the start's settings, as NAME=VALUE.
std::vector<std::string> EnvironmentOf(const Confinement& confinement, const StartCommand& start) {
  std::vector<std::pair<std::string, std::string>> settings;
  if (confinement.prefix.empty()) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::size_t equals = text.find('=');
      if (equals != std::string::npos) settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  } else {
    settings = confinement.environment;
  }
  std::vector<std::pair<std::string, std::string>> changes = {
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"},
      {"COMSPEC", ""}};  // the installer's own interpreter, as on a user's machine
  changes.insert(changes.end(), start.environment.begin(), start.environment.end());
  for (const auto& change : changes) {
    std::erase_if(settings, [&change](const auto& setting) { return setting.first == change.first; });
    if (!change.second.empty()) settings.push_back(change);
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child's descriptors beyond the terminal: none may reach the installer.
void CloseInheritedDescriptors() {
  if (close_range(3, ~0U, 0) == 0) return;
  const long most = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd) close(static_cast<int>(fd));
}

ChildRun RunOnPseudoTerminal(const fs::path& directory, int timeoutSeconds, const Confinement& confinement,
                             const StartCommand& start) {
  winsize size{};
  size.ws_row = TerminalScreen::kRows;
  size.ws_col = TerminalScreen::kColumns;
  // Made before the fork: no allocation after it.
  std::vector<std::string> confined = confinement.prefix;
  confined.insert(confined.end(), start.words.begin(), start.words.end());
  std::vector<char*> confinedWords = Pointers(confined);
  std::vector<std::string> environment = EnvironmentOf(confinement, start);
  std::vector<char*> environmentWords = Pointers(environment);
  const bool limited = !confinement.prefix.empty();
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    throw PackError(std::string("no pseudo-terminal for the dry run: ") + std::strerror(errno) +
                    "; check that pseudo-terminals can be opened here");
  }
  if (child == 0) {
    CloseInheritedDescriptors();
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (limited && !ApplyLimits(confinement.limits)) {
      static constexpr char kNoLimits[] = "upgr62-pack: the installer's limits cannot be set\r\n";
      (void)!write(STDOUT_FILENO, kNoLimits, sizeof kNoLimits - 1);
      _exit(125);
    }
    execve(confinedWords[0], confinedWords.data(), environmentWords.data());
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
      run.lastOutput.append(buffer, static_cast<std::size_t>(got));
      if (run.lastOutput.size() > kLastOutputBytes) run.lastOutput.erase(0, run.lastOutput.size() - kLastOutputBytes);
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

InstallerStart HowToStart(const fs::path& installer, const fs::path& scratch, uid_t runsAs) {
  InstallerStart start;
  const std::optional<IdentityMark> mark = FindIdentityMarkInFile(installer, 0, ProgramEnd(installer));
  if (!mark || mark->kind != ProgramKind::kWindowsInstaller) {
    start.command.words = {std::string("./") + kInstallerFileName};
    return start;
  }
  const fs::path wine = FindOnPath("wine");
  if (wine.empty()) {
    throw PackError("\"" + ShownName(installer.string()) + "\" is a Windows installer, which the dry run starts "
                    "under Wine, and wine is not on PATH; install Wine (the Debian packages wine and wine64), "
                    "or try the installer on Windows");
  }
  const fs::path prefix = scratch / "wine";
  const fs::path temporary = scratch / "wine-tmp";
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
  start.needs.runtimeFolders = {fs::path("/tmp/.wine-" + std::to_string(runsAs))};
  start.step = "Windows installer: run under Wine (" + wine.string() + "), in a Wine configuration of its own";
  return start;
}

// The installer's copy in the product directory, from a descriptor opened
// before the room: its user may not be allowed to open the file itself.
void CopyInstaller(int from, const fs::path& to) {
  const posix::UniqueFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
  std::vector<char> block(1 << 20);
  off_t at = 0;
  bool whole = out.valid();
  while (whole) {
    const ssize_t got = pread(from, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got && whole;) {
      const ssize_t wrote = write(out.get(), block.data() + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      whole = wrote > 0;
      done += wrote > 0 ? wrote : 0;
    }
    at += got;
  }
  if (!whole) {
    throw PackError("the installer cannot be copied into the scratch directory: " + std::string(std::strerror(errno)) +
                    "; check TMPDIR and the free space");
  }
}

// What the dry run needs of the installer before its room: everything read
// from the vendor's files, since the room's user may not read them.
struct DryRunInputs {
  posix::UniqueFd installer;
  ReleaseSettings release;
  InstallerStart start;
  std::span<const PlusFile> plusFiles;
  int timeoutSeconds = 0;
  bool sandboxed = true;
  InstallerLimits limits;
  RoomUser user;
  fs::path bwrap;
  std::vector<InstallationEntry> installation;  // a customer's directory to start from
};

// A customer's installation is held in memory on its way into the room.
constexpr std::uint64_t kLargestInstallationBytes = 512ull << 20;

DryRunResult RunDryRun(const fs::path& scratch, const DryRunInputs& inputs) {
  const fs::path product = scratch / "qel62";
  fs::create_directory(product);
  WriteInstallation(inputs.installation, product);
  if (!fs::exists(fs::symlink_status(product / kVersionFileName))) {
    std::ofstream version(product / kVersionFileName, std::ios::binary);
    version << inputs.release.installedLine << "\r\n";
    if (!version) throw PackError("the scratch QEL 6.2 directory cannot be written; check TMPDIR");
  }
  CopyInstaller(inputs.installer.get(), product / kInstallerFileName);
  SandboxNeeds needs = inputs.start.needs;
  for (const fs::path& folder : needs.writable) fs::create_directory(folder);

  DryRunResult result;
  result.steps.push_back(inputs.installation.empty()
                             ? "scratch QEL 6.2 directory with qel.vrs and upgr62.exe"
                             : "scratch QEL 6.2 directory with a copy of the installation (" +
                                   std::to_string(inputs.installation.size()) + " entries) and upgr62.exe");
  if (!inputs.start.step.empty()) result.steps.push_back(inputs.start.step);
  Confinement confinement;
  SandboxPlan sandbox;
  if (inputs.sandboxed) {
    // A home of its own, in the scratch directory: the vendor's stays hidden.
    const fs::path home = scratch / "home";
    fs::create_directory(home);
    needs.writable.push_back(home);
    sandbox = PlanSandbox(inputs.bwrap, product, scratch / "layers", needs);
    confinement.prefix = sandbox.prefix;
    confinement.limits = inputs.limits;
    confinement.environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                               {"HOME", home.string()},
                               {"USER", inputs.user.name},
                               {"LOGNAME", inputs.user.name}};
    result.steps.push_back(sandbox.description);
    result.steps.push_back(
        "installer's user: " + ShownName(inputs.user.name) +
        (inputs.user.droppedFromRoot ? " (the superuser's rights and groups given up before the sandbox)" : "") +
        ", in a user namespace of its own; an environment of its own");
    result.steps.push_back(DescribeLimits(inputs.limits));
  } else {
    result.steps.push_back("no sandbox: the installer ran as this user, unconfined");
  }
  const ChildRun run = RunOnPseudoTerminal(product, inputs.timeoutSeconds, confinement, inputs.start.command);
  // The host's mounts may change between the sandbox's test and the run.
  if (inputs.sandboxed && run.promptsAnswered == 0 && run.lastScreen.starts_with("bwrap: ")) {
    RemoveLayers(sandbox.layers);
    std::string said = run.lastScreen.substr(0, run.lastScreen.find("\n\n"));
    for (char& c : said) c = c == '\n' ? ' ' : c;
    throw PackError("the dry run's sandbox could not be set up (" + said +
                    "); run the dry run again, or give --no-sandbox to run the installer unconfined");
  }
  result.timedOut = run.timedOut;
  for (std::size_t i = 0; i < run.promptsAnswered; ++i) result.steps.push_back(kPrompts[i].step);

  std::vector<std::string>& differences = result.differences;
  const int timeoutSeconds = inputs.timeoutSeconds;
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
  if (inputs.sandboxed) RemoveLayers(sandbox.layers);
  const std::size_t ofTheRun = differences.size();
  CompareDirectory(product, inputs.plusFiles, inputs.release.plusLine, differences);
  if (const std::vector<std::string> closing = ClosingLines(run.lastOutput); !closing.empty()) {
    std::string said = "the installer ended saying:";
    for (const std::string& line : closing) said += "\n    " + line;
    // Among the differences when there are any, with the run's own, where
    // it tells why files are missing.
    if (differences.empty()) {
      result.steps.push_back(said);
    } else {
      differences.insert(differences.begin() + static_cast<std::ptrdiff_t>(ofTheRun), said);
    }
  }
  if (!differences.empty()) {
    std::string shown = run.lastScreen;
    while (shown.size() >= 2 && shown.ends_with("\n\n")) shown.pop_back();
    differences.push_back("the last screen it showed:\n" + shown);
  }
  return result;
}

// A result as the room sends it: each text as its length, a colon and its
// bytes, behind a letter that says which part it belongs to.
std::string Encoded(const DryRunResult& result) {
  std::string text;
  const auto put = [&text](char part, const std::string& value) {
    text += part + std::to_string(value.size()) + ":" + value;
  };
  put('T', result.timedOut ? "1" : "0");
  for (const std::string& step : result.steps) put('S', step);
  for (const std::string& difference : result.differences) put('D', difference);
  return text;
}

DryRunResult Decoded(const std::string& text) {
  DryRunResult result;
  std::size_t at = 0;
  while (at < text.size()) {
    const char part = text[at];
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos) break;
    const std::size_t length = std::stoul(text.substr(at + 1, colon - at - 1));
    const std::string value = text.substr(colon + 1, length);
    at = colon + 1 + length;
    if (part == 'T') result.timedOut = value == "1";
    if (part == 'S') result.steps.push_back(value);
    if (part == 'D') result.differences.push_back(value);
  }
  return result;
}

std::uint64_t PlusBytes(std::span<const PlusFile> plusFiles) {
  std::uint64_t bytes = 0;
  for (const PlusFile& file : plusFiles) bytes += file.length;
  return bytes;
}

}  // namespace

DryRunResult DryRunInstaller(const fs::path& installer, std::span<const PlusFile> plusFiles,
                             int timeoutSeconds, bool sandboxed, const fs::path& installation) {
  DryRunInputs inputs;
  // The lines the installer carries in its release block, or the kit's.
  inputs.release = InstallerReleaseSettings(installer);
  inputs.plusFiles = plusFiles;
  inputs.timeoutSeconds = timeoutSeconds;
  inputs.sandboxed = sandboxed;
  // Read here, where the vendor may read it; the room sees none of the host's folders.
  if (!installation.empty()) inputs.installation = ReadInstallation(installation, kLargestInstallationBytes);
  inputs.installer.Reset(open(installer.c_str(), O_RDONLY | O_CLOEXEC));
  if (!inputs.installer.valid()) {
    throw PackError("\"" + ShownName(installer.string()) + "\" cannot be read: " + std::strerror(errno) +
                    "; check its permissions");
  }
  if (!sandboxed) {
    const TemporaryDirectory scratch;
    inputs.start = HowToStart(installer, scratch.path(), geteuid());
    return RunDryRun(scratch.path(), inputs);
  }
  inputs.bwrap = RequireBwrap();
  inputs.user = InstallerUser();
  inputs.start = HowToStart(installer, kRoomScratch, inputs.user.uid);
  std::error_code error;
  const std::uint64_t installerBytes = fs::file_size(installer, error);
  inputs.limits = LimitsFor(error ? 0 : installerBytes, PlusBytes(plusFiles) + InstallationBytes(inputs.installation),
                            !inputs.start.step.empty(), timeoutSeconds);
  return Decoded(RunInRoom(inputs.limits.roomBytes, inputs.user,
                           [&] { return Encoded(RunDryRun(kRoomScratch, inputs)); }));
}

}  // namespace qel::pack
