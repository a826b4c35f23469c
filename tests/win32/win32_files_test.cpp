// The DOS file services on Windows, in a scratch directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/console/front_end.h"
#include "platform/dos_files/directories.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/placement.h"
#include "platform/dos_files/product_lock.h"
#include "platform/dos_files/file_table.h"
#include "platform/dos_files/win32/host_file.h"
#include "platform/dos_files/win32/windows_names.h"
#include "platform/dos_files/win32/temporaries.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

class NoConsole final : public FrontEnd {
 public:
  void Present(const ScreenImage&, bool) override {}
  std::optional<DosKey> PollKey() override { return std::nullopt; }
  DosKey WaitKey(KeyWait) override { throw std::logic_error("no key in a file test"); }
  void Beep() override {}
  void Close(const ClosingMessage&) override {}
};

// A fresh directory made current for the test, and a machine.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    directory_ = std::filesystem::temp_directory_path() /
                 ("qel-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(directory_, ignored);
  }
  static std::string Contents(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void Write(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static int ErrorOf(const std::function<void()>& work) {
    try {
      work();
    } catch (const RuntimeError& error) {
      return error.number();
    }
    return 0;
  }

  NoConsole console_;
  MachineScope machine_{console_};
  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

// What the proofs before an upgrade see, in Windows's terms: names of any
// case, the read-only attribute, a file another program holds without
// sharing, the free space of the caller.
TEST_F(Win32Files, TheLooksBeforeAnUpgradeSeeWhatWouldStopIt) {
  Write("Plain.txt", "plain");
  Write("readonly.txt", "kept");
  SetFileAttributesW(L"readonly.txt", FILE_ATTRIBUTE_READONLY);
  Write("held.txt", "held");
  CreateDirectoryW(L"Folder", nullptr);

  const NameLook plain = LookAtName("PLAIN.TXT");
  EXPECT_EQ(plain.kind, EntryKind::kFile);
  EXPECT_EQ(plain.bytes, 5);
  EXPECT_EQ(plain.refusal, ReplaceRefusal::kNone);
  EXPECT_EQ(LookAtName("folder").kind, EntryKind::kDirectory);
  EXPECT_EQ(LookAtName("missing.txt").kind, EntryKind::kNothing);
  EXPECT_EQ(LookAtName("missing\\deeper.txt").kind, EntryKind::kNothing);
  EXPECT_EQ(WhyNotReplaceable("READONLY.TXT"), ReplaceRefusal::kReadOnly);
  {
    HANDLE held = CreateFileW(L"held.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WhyNotReplaceable("held.txt"), ReplaceRefusal::kInUse);
    CloseHandle(held);
  }
  EXPECT_EQ(WhyNotReplaceable("held.txt"), ReplaceRefusal::kNone);
  EXPECT_TRUE(CanMakeEntriesIn(""));
  EXPECT_TRUE(CanMakeEntriesIn("Folder"));
  EXPECT_TRUE(std::filesystem::is_empty("Folder")) << "the probe of the folder stayed";
  const std::optional<DiskRoom> room = RoomOnDisk("");
  ASSERT_TRUE(room.has_value());
  EXPECT_GT(room->freeBytes, 0);
  EXPECT_GE(room->blockBytes, 512);
}

TEST_F(Win32Files, TextLinesEndAtCrLfCrOrLfAndAtCtrlZ) {
  Write("qel.vrs", std::string("first\r\nsecond\rthird\nfourth\x1A" "after"));
  OpenFile("QEL.VRS", FileMode::kInput, 1);  // any case finds the file
  EXPECT_EQ(ReadLine(1), "first");
  EXPECT_EQ(ReadLine(1), "second");
  EXPECT_EQ(ReadLine(1), "third");
  EXPECT_EQ(ReadLine(1), "fourth");
  EXPECT_TRUE(AtEndOfFile(1));
  EXPECT_EQ(ErrorOf([] { ReadLine(1); }), kInputPastEnd);
  CloseFile(1);
}

TEST_F(Win32Files, BinaryReadsPastTheEndZeroFill) {
  Write("data.bin", "abc");
  OpenFile("data.bin", FileMode::kBinary, 2);
  std::array<std::uint8_t, 5> bytes{};
  bytes.fill(0xFF);
  SetPosition(2, 1);
  ReadBytes(2, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{'b', 'c', 0, 0, 0}));
  EXPECT_EQ(FilePosition(2), 6);
  const std::array<std::uint8_t, 2> more{'x', 'y'};
  SetPosition(2, 3);
  WriteBytes(2, more);
  EXPECT_EQ(FileLength(2), 5);
  CloseFile(2);
  EXPECT_EQ(Contents("data.bin"), "abcxy");
}

// Reads and writes go where their positions say, backwards as forwards,
// after reads and after writes, whatever the handle's pointer did before.
TEST_F(Win32Files, BinaryReadsAndWritesLandAtTheirPositions) {
  Write("data.bin", "0123456789");
  OpenFile("data.bin", FileMode::kBinary, 2);
  const std::array<std::uint8_t, 2> ab{'a', 'b'};
  const std::array<std::uint8_t, 1> z{'z'};
  std::array<std::uint8_t, 3> three{};
  SetPosition(2, 8);
  WriteBytes(2, ab);  // at offset 8, to the end
  SetPosition(2, 1);
  ReadBytes(2, three);
  EXPECT_EQ(three, (std::array<std::uint8_t, 3>{'1', '2', '3'}));
  WriteBytes(2, z);  // just after the read
  SetPosition(2, 0);
  WriteBytes(2, z);
  SetPosition(2, 7);
  ReadBytes(2, three);
  EXPECT_EQ(three, (std::array<std::uint8_t, 3>{'7', 'a', 'b'}));
  SetPosition(2, 12);
  WriteBytes(2, ab);  // past the end
  EXPECT_EQ(FileLength(2), 14);
  CloseFile(2);
  EXPECT_EQ(Contents("data.bin").substr(0, 10), "z123z567ab");
  EXPECT_EQ(Contents("data.bin").substr(12), "ab");
}

TEST_F(Win32Files, AReplacementTakesTheNameOnlyWhenCommitted) {
  Write("qel.vrs", "old");
  const std::array<std::uint8_t, 3> bytes{'n', 'e', 'w'};
  OpenReplacement("qel.vrs", 1);
  WriteBytes(1, bytes);
  EXPECT_EQ(Contents("qel.vrs"), "old");
  CommitReplacement(1, true);
  EXPECT_EQ(Contents("qel.vrs"), "new");
  EXPECT_EQ(GetFileAttributesW(L"qel.vrs") & FILE_ATTRIBUTE_HIDDEN, 0u) << "the temporary's hidden mark came along";
  // Not durable: the temporary takes the name through its own handle.
  const std::array<std::uint8_t, 5> newer{'n', 'e', 'w', 'e', 'r'};
  OpenReplacement("qel.vrs", 1);
  WriteBytes(1, newer);
  CommitReplacement(1);
  EXPECT_EQ(Contents("qel.vrs"), "newer");
  EXPECT_EQ(GetFileAttributesW(L"qel.vrs") & FILE_ATTRIBUTE_HIDDEN, 0u);

  OpenReplacement("qel.vrs", 1);
  WriteBytes(1, bytes);
  AbandonReplacement(1);
  EXPECT_EQ(Contents("qel.vrs"), "newer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "no temporary is left";
}

// Windows hands out small process numbers again soon, and a volume without
// named streams keeps every leftover: names in the way are passed over, and
// when all the names tried are taken, the error names them, hidden as they are.
TEST_F(Win32Files, TemporaryNamesInTheWayArePassedOverAndNamedWhenAllAreTaken) {
  const std::string own = ".qel-replace-" + std::to_string(GetCurrentProcessId()) + "-";
  const auto plant = [&own](int from, int to) {
    for (int n = from; n <= to; ++n) Write((own + std::to_string(n)).c_str(), "left");
  };
  plant(1, 200);
  const std::array<std::uint8_t, 3> bytes{'n', 'e', 'w'};
  OpenReplacement("qel.vrs", 1);
  WriteBytes(1, bytes);
  CommitReplacement(1);
  EXPECT_EQ(Contents("qel.vrs"), "new");
  for (int n = 1; n <= 200; ++n) ASSERT_EQ(Contents((own + std::to_string(n)).c_str()), "left") << n;

  plant(201, 200 + win32::kTemporaryNameAttempts + 100);
  std::string detail;
  int number = 0;
  try {
    OpenReplacement("qel.vrs", 1);
  } catch (const RuntimeError& error) {
    number = error.number();
    detail = error.detail();
  }
  EXPECT_EQ(number, 75);
  EXPECT_EQ(detail.rfind("cannot make a temporary file to replace qel.vrs: ", 0), 0u) << detail;
  EXPECT_NE(detail.find("\\" + own), std::string::npos) << "the file in the way is named: " << detail;
  EXPECT_NE(detail.find("delete the files named .qel-replace-* beside it"), std::string::npos) << detail;
  EXPECT_EQ(Contents("qel.vrs"), "new");
}

TEST_F(Win32Files, WrittenFilesAreFlushedEvenWhenSomeAreGoneAgain) {
  const std::array<std::uint8_t, 1> byte{'x'};
  for (const char* name : {"kept.dat", "qel62pls.cab"}) {
    OpenReplacement(name, 1);
    WriteBytes(1, byte);
    CommitReplacement(1);
  }
  DeleteFiles("qel62pls.cab");  // the upgrade deletes its temporaries before the version line
  MakeWrittenFilesDurable();
  EXPECT_EQ(Contents("kept.dat"), "x");
}

// What comes to stand at the name while its replacement is written, a
// read-only file or a directory, stops the commit with error 75 and stays
// as it is; the temporary goes.
TEST_F(Win32Files, AReadOnlyFileOrADirectoryMadeMeanwhileStopsTheCommit) {
  const std::array<std::uint8_t, 3> bytes{'n', 'e', 'w'};
  for (const bool durable : {false, true}) {
    for (const bool directory : {false, true}) {
      SCOPED_TRACE(std::string(durable ? "durable, " : "not durable, ") + (directory ? "a directory" : "a read-only file"));
      OpenReplacement("later.txt", 1);
      WriteBytes(1, bytes);
      if (directory) {
        std::filesystem::create_directory("later.txt");
      } else {
        Write("later.txt", "keep");
        SetFileAttributesW(L"later.txt", FILE_ATTRIBUTE_READONLY);
      }
      EXPECT_EQ(ErrorOf([durable] { CommitReplacement(1, durable); }), kPathFileAccess);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "no temporary is left";
      if (directory) {
        EXPECT_TRUE(std::filesystem::is_directory("later.txt"));
        std::filesystem::remove("later.txt");
      } else {
        EXPECT_EQ(Contents("later.txt"), "keep");
        SetFileAttributesW(L"later.txt", FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove("later.txt");
      }
    }
  }
}

TEST_F(Win32Files, ReadOnlyFilesAreNeitherWrittenNorReplacedNorDeleted) {
  Write("locked.txt", "keep");
  SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ErrorOf([] { OpenFile("locked.txt", FileMode::kOutput, 1); }), kPathFileAccess);
  EXPECT_EQ(ErrorOf([] { OpenReplacement("locked.txt", 1); }), kPathFileAccess);
  EXPECT_EQ(ErrorOf([] { DeleteFiles("*.txt"); }), kPathFileAccess);
  EXPECT_EQ(Contents("locked.txt"), "keep");
}

TEST_F(Win32Files, DeletesByPatternFollowTheDosRules) {
  for (const char* name : {"qel62pls.cab", "qel62pls.cod", "qel62pls.zip", "readme"}) Write(name, "x");
  DeleteFiles("QEL62PLS.C*");
  EXPECT_FALSE(NameExists("qel62pls.cab"));
  EXPECT_FALSE(NameExists("qel62pls.cod"));
  EXPECT_TRUE(NameExists("qel62pls.zip"));
  DeleteFiles("*");  // no dot: only names without an extension
  EXPECT_FALSE(NameExists("readme"));
  EXPECT_TRUE(NameExists("qel62pls.zip"));
  EXPECT_EQ(ErrorOf([] { DeleteFiles("*.cab"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([] { DeleteFiles("nothere\\*.*"); }), kPathNotFound);
}

TEST_F(Win32Files, MissingFilesAndDirectoriesHaveTheirDosErrors) {
  EXPECT_EQ(ErrorOf([] { OpenFile("missing.txt", FileMode::kInput, 1); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([] { OpenFile("nodir\\file.txt", FileMode::kOutput, 1); }), kPathNotFound);
  MakeDirectory("sub");
  EXPECT_TRUE(DirectoryExists("SUB"));
  EXPECT_EQ(ErrorOf([] { MakeDirectory("sub"); }), kPathFileAccess);
  OpenFile("NUL", FileMode::kOutput, 3);
  WriteText(3, "nothing");
  CloseFile(3);
  EXPECT_EQ(ErrorOf([] { OpenFile("sub", FileMode::kInput, 1); }), kPathFileAccess);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A second run in the same directory stops before it changes anything; once
// the first run's machine is gone, a run may hold the directory again.
TEST_F(Win32Files, OneUpgradeAtATimeHoldsTheDirectory) {
  HoldProductDirectory();
  {
    NoConsole other;
    MachineScope second(other);
    EXPECT_EQ(ErrorOf([] { HoldProductDirectory(); }), 75);
    EXPECT_EQ(ErrorOf([] { OpenFile("NEW.DAT", FileMode::kOutput, 1); }), 75);
  }
  EXPECT_FALSE(NameExists("NEW.DAT"));
  EXPECT_EQ(ErrorOf([] { HoldProductDirectory(); }), 0);  // held already by this run
}

TEST_F(Win32Files, TheDirectoryIsFreeAgainWhenTheRunEnds) {
  {
    NoConsole first;
    MachineScope run(first);
    HoldProductDirectory();
  }
  NoConsole next;
  MachineScope run(next);
  EXPECT_EQ(ErrorOf([] { HoldProductDirectory(); }), 0);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Makes a file that looks like a run's temporary: hidden, and with a mark
// holding `mark` (none when empty). Under Wine the mark's stream is a file of
// its own beside it.
void MakeTemporaryLike(const std::wstring& path, const std::string& mark) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  if (mark.empty()) return;
  HANDLE stream = CreateFileW((path + L":qel.temporary").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(stream, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  WriteFile(stream, mark.data(), static_cast<DWORD>(mark.size()), &wrote, nullptr);
  CloseHandle(stream);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Another process that holds the file at path as a live run holds its
// temporary (a suspended command interpreter that inherited the handle),
// until it is killed.
class OtherProcessHolding {
 public:
  explicit OtherProcessHolding(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherited, OPEN_EXISTING, 0, nullptr);
    std::wstring interpreter(MAX_PATH, L'\0');
    interpreter.resize(GetSystemDirectoryW(interpreter.data(), MAX_PATH));
    std::wstring commandLine = L"\"" + interpreter + L"\\cmd.exe\" /C exit";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = file != INVALID_HANDLE_VALUE &&
               CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &process_);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);  // the child's copy holds it now
  }
  ~OtherProcessHolding() { Kill(); }
  bool started() const { return started_; }
  void Kill() {
    if (!started_) return;
    started_ = false;
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// Takes the volumes of the test for ones that keep named streams, as NTFS does.
struct NamedStreams {
  NamedStreams() { win32::AssumeNamedStreamsForTesting(true); }
  ~NamedStreams() { win32::AssumeNamedStreamsForTesting(false); }
};

// A killed run's leftovers go with the first replacement in their directory,
// in a later run; a temporary that is held (by a live run, this one among
// them), a file without the mark or with another name's, a directory, a file
// with a second link and a name that is a temporary's in another case stay.
TEST_F(Win32Files, LeftoverTemporariesAreRemovedOnlyOnProof) {
  const NamedStreams streams;
  CreateDirectoryW(L"data", nullptr);
  const struct {
    const wchar_t* path;
    std::string mark;
    bool removed;
  } cases[] = {
      {L".qel-replace-999-1", ".qel-replace-999-1", true},
      {L"data\\.qel-replace-999-2", ".qel-replace-999-2", true},
      {L".qel-replace-999-3", ".qel-replace-999-3", false},  // held below
      {L".qel-replace-999-4", "", false},
      {L".qel-replace-999-5", ".qel-replace-999-6", false},
      {L".qel-replace-999-7", ".qel-replace-999-7x", false},
      {L".qel-replace-999-8", ".qel-replace-999-8", false},  // linked below
      {L".QEL-REPLACE-999-9", ".QEL-REPLACE-999-9", false},
      {L".qel-replace-999-10x", ".qel-replace-999-10x", false},
  };
  for (const auto& c : cases) MakeTemporaryLike(c.path, c.mark);
  // Held as a live run holds its temporary: others may read and write it.
  HANDLE held = CreateFileW(L".qel-replace-999-3", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CreateHardLinkW(L"second-link", L".qel-replace-999-8", nullptr));
  CreateDirectoryW(L".qel-replace-999-11", nullptr);

  const std::array<std::uint8_t, 1> byte{'x'};
  OpenReplacement("qel.vrs", 1);
  const std::wstring live = OpenSlot(1).host->temporaryPath;
  EXPECT_EQ(win32::RemoveStaleTemporaries(L""), 0) << "this run's own temporary is live";
  EXPECT_TRUE(Exists(live));
  WriteBytes(1, byte);
  CommitReplacement(1);
  OpenReplacement("data\\table.dat", 2);
  WriteBytes(2, byte);
  CommitReplacement(2);
  CloseHandle(held);

  for (const auto& c : cases) EXPECT_EQ(Exists(c.path), !c.removed) << win32::WideToUtf8(c.path);
  EXPECT_TRUE(Exists(L".qel-replace-999-11"));
  // The files' final names carry no mark, and no mark outlives its temporary.
  for (const wchar_t* path : {L"qel.vrs", L"data\\table.dat", L".qel-replace-999-1", L"data\\.qel-replace-999-2"}) {
    EXPECT_FALSE(Exists(std::wstring(path) + L":qel.temporary")) << win32::WideToUtf8(path);
  }
  EXPECT_FALSE(Exists(live)) << "the committed temporary is gone";
  EXPECT_FALSE(Exists(live + L":qel.temporary"));
  for (const auto& c : cases) DeleteFileW((std::wstring(c.path) + L":qel.temporary").c_str());
}

// A temporary another process holds stays; once that process is killed, it
// is a leftover, and the next look removes it.
TEST_F(Win32Files, ATemporaryOfAKilledProcessIsALeftover) {
  const NamedStreams streams;
  MakeTemporaryLike(L".qel-replace-998-1", ".qel-replace-998-1");
  OtherProcessHolding other(L".qel-replace-998-1");
  ASSERT_TRUE(other.started());
  EXPECT_EQ(win32::RemoveStaleTemporaries(L""), 0);
  EXPECT_TRUE(Exists(L".qel-replace-998-1"));
  other.Kill();
  EXPECT_EQ(win32::RemoveStaleTemporaries(L""), 1);
  EXPECT_FALSE(Exists(L".qel-replace-998-1"));
  EXPECT_FALSE(Exists(L".qel-replace-998-1:qel.temporary"));
}

// Below a directory whose full path is longer than Windows's 260
// characters, files are made, replaced, listed and deleted by their DOS
// names, and a leftover temporary there is still told and removed.
// Removes the empty directories of a deep path ("a\\b\\") from the deepest
// up, which the fixture's own clean-up cannot reach by their long paths.
struct DeepDirectoriesRemoved {
  const std::string& deep;
  ~DeepDirectoriesRemoved() {
    for (std::string path = deep; !path.empty(); path = path.substr(0, path.find_last_of('\\') + 1)) {
      path.pop_back();
      RemoveDirectoryW(win32::HostWidePath(path).c_str());
    }
  }
};

TEST_F(Win32Files, PathsLongerThan260CharactersAreReachedWhole) {
  const NamedStreams streams;
  std::string deep;
  const DeepDirectoriesRemoved removed{deep};
  for (int level = 1; level <= 9; ++level) {
    deep += "LEVEL" + std::to_string(level) + "_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    MakeDirectory(deep);
    deep += "\\";
  }
  ASSERT_GT((directory_.wstring() + L"\\" + win32::Utf8ToWide(deep)).size(), 300u);
  const std::wstring leftover = win32::HostWidePath(deep) + L".qel-replace-997-1";
  MakeTemporaryLike(leftover, ".qel-replace-997-1");
  const std::array<std::uint8_t, 3> bytes{'n', 'e', 'w'};
  for (int round = 0; round < 2; ++round) {
    OpenReplacement(deep + "QEL.VRS", 1);
    WriteBytes(1, bytes);
    CommitReplacement(1, true);
  }
  EXPECT_FALSE(Exists(leftover)) << "the leftover below the long path stayed";
  OpenFile(deep + "QEL.VRS", FileMode::kInput, 2);
  EXPECT_EQ(ReadLine(2), "new");
  CloseFile(2);
  EXPECT_TRUE(NameExists(deep + "qel.vrs"));
  DeleteFiles(deep + "*.VRS");
  EXPECT_FALSE(NameExists(deep + "qel.vrs"));
  MakeWrittenFilesDurable();
}

// Wine's file systems keep no named streams, nor FAT's: a temporary gets no
// mark, so a leftover cannot be told from a user's file and stays. A live
// temporary is held all the same: nobody else may delete it.
TEST_F(Win32Files, WithoutNamedStreamsNothingIsMarkedAndNothingRemoved) {
  MakeTemporaryLike(L".qel-replace-999-1", ".qel-replace-999-1");
  OpenReplacement("qel.vrs", 1);
  const std::wstring live = OpenSlot(1).host->temporaryPath;
  EXPECT_FALSE(OpenSlot(1).host->marked);
  EXPECT_FALSE(Exists(live + L":qel.temporary"));
  EXPECT_FALSE(DeleteFileW(live.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(win32::RemoveIfLeftover(L"", live.substr(live.find_last_of(L'\\') + 1)));
  AbandonReplacement(1);
  EXPECT_FALSE(Exists(live));
  EXPECT_TRUE(Exists(L".qel-replace-999-1"));
  DeleteFileW(L".qel-replace-999-1:qel.temporary");
}

}  // namespace
}  // namespace qel
