#include "payload/step_up_decoder.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/format.h"
#include "platform/dos_files/files.h"
#include "platform/errors/program_steps.h"

namespace qel {
namespace {

// Fixed file numbers, not the lowest free ones.
constexpr int kSourceFile = 1;
constexpr int kDestinationFile = 2;

// 197 blocks make 131,399 bytes, more than the file buffer holds: a read of
// that many goes to the system straight into the decoder's own buffer.
constexpr std::size_t kChunkBlocks = 197;

}  // namespace

void DecodeStepUpFile(std::string_view sourceName, std::string_view destinationName,
                      const DecodeProgress& progress) {
  if (progress.begin) progress.begin();

  // A missing source is created empty here and yields an empty destination;
  // the caller finds out later, when nothing is unpacked.
  {
    const AtProgramStep step(ProgramStep::kOpenStepUpFile);
    OpenFile(sourceName, FileMode::kBinary, kSourceFile);
  }
  // The destination is written under a temporary name and put in place when
  // complete: a link of its name (symbolic or hard) is replaced, never
  // written through, and a failure leaves no part of an archive behind.
  {
    const AtProgramStep step(ProgramStep::kOpenArchive);
    OpenReplacement(destinationName, kDestinationFile);
  }
  const AtProgramStep decoding(ProgramStep::kDecodeStepUpFile);

  // 64-bit counts, so that a source past 2 GiB still decodes whole.
  const std::int64_t sourceBytes = FileLength(kSourceFile);
  const std::int64_t wholeBlocks = sourceBytes / static_cast<std::int64_t>(kDecodeBlockBytes);
  const auto remainder = static_cast<std::size_t>(sourceBytes % static_cast<std::int64_t>(kDecodeBlockBytes));

  // Many blocks are read at a time, with one large read that goes to the
  // system without a copy through the file buffer; each block is then
  // decoded, written and reported in turn, as if it had been read alone.
  const StepUpKeyTables& tables = BuiltInStepUpKeyTables();
  std::vector<std::uint8_t> chunk(kChunkBlocks * kDecodeBlockBytes);
  for (std::int64_t block = 1; block <= wholeBlocks;) {
    const auto blocks = static_cast<std::size_t>(std::min<std::int64_t>(kChunkBlocks, wholeBlocks - block + 1));
    const std::span<std::uint8_t> bytes(chunk.data(), blocks * kDecodeBlockBytes);
    ReadBytes(kSourceFile, bytes);
    for (std::size_t at = 0; at < bytes.size(); at += kDecodeBlockBytes, ++block) {
      const std::span<std::uint8_t> one = bytes.subspan(at, kDecodeBlockBytes);
      DecodeStepUpBlock(one, tables);
      WriteBytes(kDestinationFile, one);
      if (progress.done) progress.done(block, wholeBlocks);
    }
  }
  if (remainder > 0) {
    // Only the remaining bytes exist; they are decoded and written alone.
    const std::span<std::uint8_t> rest(chunk.data(), remainder);
    ReadBytes(kSourceFile, rest);
    DecodeStepUpBlock(rest, tables);
    WriteBytes(kDestinationFile, rest);
  }

  {
    const AtProgramStep step(ProgramStep::kFinishArchive);
    CommitReplacement(kDestinationFile);
    CloseFile(kSourceFile);
  }
  if (progress.end) progress.end();
}

}  // namespace qel
