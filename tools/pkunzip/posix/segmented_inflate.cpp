/*
 * Supplies the shared segment inflater with what it needs on this host: reads from the archive's
 * descriptor, libdeflate for unpacking and checksums, zlib for joining checksums, and writes into
 * the pending file. InflateSegmentedEntry only bundles these as callbacks; the outcome it returns
 * is that of InflateSegments.
 */
#include "pkunzip/posix/segmented_inflate.h"
#include "core/posix/write_all.h"

#include <memory>

#include <libdeflate.h>
#include <zlib.h>

namespace qel::pkunzip {
namespace {

class LibdeflateInflater final : public zipseg::SegmentInflater {
 public:
  // Takes ownership of the handle, which the destructor frees; a copy would free it twice, hence
  // the deleted copy operations.
  explicit LibdeflateInflater(libdeflate_decompressor* handle) : handle_(handle) {}
  ~LibdeflateInflater() override { libdeflate_free_decompressor(handle_); }
  LibdeflateInflater(const LibdeflateInflater&) = delete;
  LibdeflateInflater& operator=(const LibdeflateInflater&) = delete;

  bool Inflate(std::span<const std::uint8_t> packed, std::span<std::uint8_t> plain) override {
    std::size_t usedIn = 0;
    std::size_t madeOut = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        handle_, packed.data(), packed.size(), plain.data(), plain.size(), &usedIn, &madeOut);
    // Given places for both counts, libdeflate reports success even when the output is short or
    // input is left over. A segment meant to give 1000 bytes that gives 900 is caught only by this
    // comparison.
    return result == LIBDEFLATE_SUCCESS && usedIn == packed.size() && madeOut == plain.size();
  }
  std::uint32_t Crc32(std::span<const std::uint8_t> plain) override {
    return libdeflate_crc32(0, plain.data(), plain.size());
  }

 private:
  libdeflate_decompressor* handle_;
};

}  // namespace

zipseg::SegmentedOutcome InflateSegmentedEntry(int archive, const zipseg::SegmentedEntry& entry, PendingFile& file) {
  const zipseg::SegmentedInflation how{
      .read = [archive](std::uint64_t offset, std::span<std::uint8_t> into) {
        // Reads by descriptor and not through the host's window, whose reader is not for other
        // threads.
        return posix::ReadAllAt(archive, into, static_cast<off_t>(offset));
      },
      .newInflater = []() -> std::unique_ptr<zipseg::SegmentInflater> {
        libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
        // A failed allocation is passed on as a null inflater.
        if (handle == nullptr) return nullptr;
        return std::make_unique<LibdeflateInflater>(handle);
      },
      .combineCrc32 = [](std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes) {
        // The CRC of two joined pieces follows from their two CRCs and the second one's length,
        // without reading the data again.
        return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondBytes)));
      },
      .write = [&file](std::span<const std::uint8_t> plain, std::uint64_t offset, std::string& why) {
        return WritePending(file, plain, static_cast<std::int64_t>(offset), why);
      },
  };
  return zipseg::InflateSegments(entry, how, zipseg::InflatingThreads(entry.table.compressedBytes.size()));
}

}  // namespace qel::pkunzip
