/*
 * Gives the shared run its Windows side: what zlib can unpack, and the target and archive as
 * handles held in one host object. OpenTarget and OpenArchive must both have succeeded before
 * NewWriter, which lends the writer the archive's handle and hands the target over to it for good.
 * The host must therefore outlive the writer.
 */
#include "pkunzip/win32/windows_host.h"

#include <zlib.h>

#include <utility>

#include "pkunzip/win32/target_writer.h"
#include "pkunzip/win32/windows_io.h"

namespace qel::pkunzip {
namespace {

bool ZlibUnpacks(std::uint16_t method) { return method == zipseg::kStoredMethod || method == zipseg::kDeflateMethod; }

class WindowsHost final : public ExtractorHost {
 public:
  std::string LibraryVersions() const override { return std::string("zlib ") + zlibVersion(); }

  const char* UsageNotes() const override {
    return "Names Windows would change or take as a device are refused.\n"
           "Methods: stored and deflate; entries of other methods and encrypted ones\n"
           "are refused.\n";
  }

  EntryRules Rules() const override { return EntryRules{.unpacksMethod = ZlibUnpacks, .windowsNames = true}; }

  // Windows finds a name whatever its case by itself.
  std::string FindName(const std::string& name) const override { return name; }

  std::optional<Problem> OpenTarget(const std::string& directory) override {
    target_ = HoldTarget(directory);
    // HoldTarget gives no valid handle for a missing directory or for a plain file; both get the
    // empty why.
    if (!target_.handle.valid()) return Problem{"", kHintTargetMissing};
    return std::nullopt;
  }

  std::optional<Problem> OpenArchive(const std::string& name, zipseg::ReadAt& read, std::uint64_t& bytes) override {
    // Others may read the archive meanwhile, but not open it for writing or deletion.
    archive_.Reset(CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!archive_.valid() || !GetFileSizeEx(archive_.get(), &size))
      return Problem{"cannot be opened: " + WindowsMessage(GetLastError()), kHintArchiveName};
    // The handle's value is captured, not its ownership: read works only while archive_ stays
    // open.
    const HANDLE file = archive_.get();
    read = [file](std::uint64_t offset, std::span<std::uint8_t> into) { return ReadAt(file, offset, into); };
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    return std::nullopt;
  }

  std::unique_ptr<TargetWriter> NewWriter(bool overwrite) override {
    // The move leaves no target behind, so another writer needs OpenTarget again.
    return NewWindowsTargetWriter(archive_.get(), std::move(target_), overwrite);
  }

 private:
  HeldTarget target_;  // until the writer takes it
  Handle archive_;
};

}  // namespace

std::unique_ptr<ExtractorHost> NewWindowsHost() { return std::make_unique<WindowsHost>(); }

}  // namespace qel::pkunzip
