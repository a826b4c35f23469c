#include "pkunzip/win32/target_writer.h"

#include "pkunzip/win32/windows_io.h"

namespace qel::pkunzip {
namespace {

std::string CannotBeWritten() { return "it cannot be written: " + WindowsMessage(GetLastError()); }

class WindowsTargetWriter final : public TargetWriter {
 public:
  WindowsTargetWriter(HANDLE archive, std::wstring target, bool overwrite)
      : archive_(archive), target_(std::move(target)), overwrite_(overwrite) {}

  std::optional<Problem> MakeDirectory(std::span<const std::string> levels) override {
    std::wstring directory;
    return MakeLevels(levels, directory);
  }

  std::optional<Problem> WriteFile(const zipseg::CentralEntry& entry, const EntryPlan& plan,
                                   std::uint64_t dataOffset) override {
    const std::span<const std::string> levels(plan.path.levels);
    std::wstring directory;
    if (std::optional<Problem> problem = MakeLevels(levels.first(levels.size() - 1), directory)) return problem;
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
  // The directory of these levels below the target, made where missing, in
  // directory (ending in a separator); never through a reparse point.
  std::optional<Problem> MakeLevels(std::span<const std::string> levels, std::wstring& directory) const {
    directory = target_;
    for (const std::string& level : levels) {
      directory += Wide(level) + L"\\";
      const DWORD attributes = GetFileAttributesW(directory.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryW(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
          return Problem{"the directory \"" + level + "\" cannot be made: " + WindowsMessage(GetLastError()),
                         kHintDisk};
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Following it could put the file anywhere on the disk.
        return Problem{"its path leads through the link \"" + level + "\"", kHintUnsafe};
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Problem{"\"" + level + "\" is a file where a directory is needed", kHintInTheWay};
      }
    }
    return std::nullopt;
  }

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
  std::wstring target_;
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

std::unique_ptr<TargetWriter> NewWindowsTargetWriter(HANDLE archive, std::wstring target, bool overwrite) {
  return std::make_unique<WindowsTargetWriter>(archive, std::move(target), overwrite);
}

}  // namespace qel::pkunzip
