#include "pkunzip/win32/target_writer.h"

#include <vector>

#include "core/long_path_form.h"

#include "pkunzip/win32/windows_io.h"

namespace qel::pkunzip {
namespace {

std::string CannotBeWritten() { return "it cannot be written: " + WindowsMessage(GetLastError()); }

// Shared for reading and writing, so that files can be made and moved
// inside, but not for deletion: while it is open the directory can be
// neither renamed nor removed.
constexpr DWORD kHeldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;

Handle OpenLevel(const std::wstring& path) {
  return Handle(CreateFileW(path.c_str(), kDirectoryAccess, kHeldSharing, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Fills path by a call that gives the length it needs when path is too short.
template <typename Call>
bool FillPath(std::wstring& path, Call call) {
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = call(path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return false;
    if (length < path.size()) {
      path.resize(length);
      return true;
    }
    path.resize(length + 1);
  }
}

// The final path of a held directory, with a separator at its end: where
// the directory is, whatever link led to it, in the long form (\\?\), so
// that no path below it is held to 260 characters. Where Windows cannot
// tell it, the path it was opened by, made absolute.
std::wstring FinalPathOf(HANDLE directory, const std::wstring& openedAs) {
  std::wstring path;
  const bool final = FillPath(path, [directory](wchar_t* into, DWORD size) {
    return GetFinalPathNameByHandleW(directory, into, size, 0);
  });
  if (!final) {
    const bool full = FillPath(path, [&openedAs](wchar_t* into, DWORD size) {
      return GetFullPathNameW(openedAs.c_str(), size, into, nullptr);
    });
    path = full ? LongFormOfFullPath(path) : openedAs;
  }
  if (path.back() != L'\\') path += L'\\';
  return path;
}

// The levels below the target of the entry before, each held open; the
// entries of a directory follow each other in most archives.
class HeldLevels {
 public:
  explicit HeldLevels(std::wstring target) : target_(std::move(target)) {}

  // Holds the levels, made where missing; path is then their directory,
  // ending in a separator.
  std::optional<Problem> Hold(std::span<const std::string> levels, std::wstring& path) {
    std::size_t kept = 0;
    while (kept < levels.size() && kept < levels_.size() && levels[kept] == levels_[kept]) ++kept;
    levels_.resize(kept);
    handles_.resize(kept);
    path = target_;
    for (std::size_t i = 0; i < kept; ++i) path += Wide(levels[i]) + L"\\";
    for (std::size_t i = kept; i < levels.size(); ++i) {
      const std::string& level = levels[i];
      path += Wide(level);
      Handle held = OpenLevel(path);
      if (!held.valid() && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
          return Problem{"the directory \"" + level + "\" cannot be made: " + WindowsMessage(GetLastError()), kHintDisk};
        held = OpenLevel(path);
      }
      if (!held.valid())
        return Problem{"the directory \"" + level + "\" cannot be opened: " + WindowsMessage(GetLastError()), kHintDisk};
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(held.get(), &info))
        return Problem{"the directory \"" + level + "\" cannot be opened: " + WindowsMessage(GetLastError()), kHintDisk};
      // Following it could put the file anywhere on the disk.
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Problem{"its path leads through the link \"" + level + "\"", kHintUnsafe};
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Problem{"\"" + level + "\" is a file where a directory is needed", kHintInTheWay};
      path += L"\\";
      levels_.push_back(level);
      handles_.push_back(std::move(held));
    }
    return std::nullopt;
  }

 private:
  std::wstring target_;
  std::vector<std::string> levels_;
  std::vector<Handle> handles_;  // of levels_, in order
};

class WindowsTargetWriter final : public TargetWriter {
 public:
  WindowsTargetWriter(HANDLE archive, HeldTarget target, bool overwrite)
      : archive_(archive), target_(std::move(target.handle)), held_(std::move(target.path)), overwrite_(overwrite) {}

  std::optional<Problem> MakeDirectory(std::span<const std::string> levels) override {
    std::wstring directory;
    return held_.Hold(levels, directory);
  }

  std::optional<Problem> WriteFile(const zipseg::CentralEntry& entry, const EntryPlan& plan,
                                   std::uint64_t dataOffset) override {
    const std::span<const std::string> levels(plan.path.levels);
    std::wstring directory;
    if (std::optional<Problem> problem = held_.Hold(levels.first(levels.size() - 1), directory)) return problem;
    const std::wstring file = directory + Wide(levels.back());
    const DWORD existing = GetFileAttributesW(file.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
      if ((existing & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Problem{"a link stands at its name", kHintUnsafe};
      if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Problem{"a directory of that name is in the way", kHintInTheWay};
      if (!overwrite_) return Problem{"a file of that name exists and was kept", kHintKept};
    }
    return WriteThroughTemporary(entry, dataOffset, directory, file);
  }

 private:
  // The data under a temporary name beside the file, moved into place whole.
  std::optional<Problem> WriteThroughTemporary(const zipseg::CentralEntry& entry, std::uint64_t dataOffset,
                                               const std::wstring& directory, const std::wstring& file) {
    const std::wstring temporary =
        directory + L".pkunzip-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++temporaries_);
    Handle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!out.valid()) return Problem{CannotBeWritten(), kHintDisk};
    const HANDLE archive = archive_;
    const zipseg::ReadAt read = [archive](std::uint64_t offset, std::span<std::uint8_t> into) {
      return ReadAt(archive, offset, into);
    };
    const EntryData data = UnpackWithZlib(read, entry, dataOffset, FileOutput(out.get()));
    out.Close();
    if (!data.written) {
      DeleteFileW(temporary.c_str());
      return Problem{data.why, data.diskFailed ? kHintDisk : kHintDamaged};
    }
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    const DWORD replace = overwrite_ ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW(temporary.c_str(), file.c_str(), replace)) {
      const DWORD error = GetLastError();
      DeleteFileW(temporary.c_str());
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return Problem{"a file of that name exists and was kept", kHintKept};
      return Problem{"it cannot be put in place: " + WindowsMessage(error), kHintDisk};
    }
    return std::nullopt;
  }

  HANDLE archive_;
  Handle target_;
  HeldLevels held_;
  bool overwrite_;
  unsigned temporaries_ = 0;
};

}  // namespace

EntryOutput FileOutput(HANDLE out) {
  return EntryOutput{
      .write = [out](std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string& why) {
        if (WriteAt(out, offset, bytes)) return true;
        why = CannotBeWritten();
        return false;
      },
      .empty = [out](std::string& why) {
        if (Empty(out)) return true;
        why = CannotBeWritten();
        return false;
      },
  };
}

HeldTarget HoldTarget(const std::string& directory) {
  const std::wstring path = directory.empty() ? std::wstring(L".") : Wide(directory);
  HeldTarget target;
  target.handle.Reset(CreateFileW(path.c_str(), kDirectoryAccess, kHeldSharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!target.handle.valid() || !GetFileInformationByHandle(target.handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {};
  }
  target.path = FinalPathOf(target.handle.get(), path);
  return target;
}

std::unique_ptr<TargetWriter> NewWindowsTargetWriter(HANDLE archive, HeldTarget target, bool overwrite) {
  return std::make_unique<WindowsTargetWriter>(archive, std::move(target), overwrite);
}

}  // namespace qel::pkunzip
