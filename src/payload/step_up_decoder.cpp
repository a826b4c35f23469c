#include "payload/step_up_decoder.h"

#include <array>
#include <cstdint>

#include "core/format.h"
#include "platform/dos_files/files.h"
#include "platform/run/program_steps.h"

namespace qel {
namespace {

// Fixed file numbers, not the lowest free ones.
constexpr int kSourceFile = 1;
constexpr int kDestinationFile = 2;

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

  const StepUpKeyTables& tables = BuiltInStepUpKeyTables();
  std::array<std::uint8_t, kDecodeBlockBytes> buffer{};
  for (std::int64_t block = 1; block <= wholeBlocks; ++block) {
    ReadBytes(kSourceFile, buffer);
    DecodeStepUpBlock(buffer, tables);
    WriteBytes(kDestinationFile, buffer);
    if (progress.done) progress.done(block, wholeBlocks);
  }
  if (remainder > 0) {
    // The read zero-fills the buffer past the end of the source; only the
    // remaining bytes are decoded and written.
    ReadBytes(kSourceFile, buffer);
    const std::span<std::uint8_t> rest(buffer.data(), remainder);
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
