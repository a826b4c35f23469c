// Decoding the step-up file into the archive, block by block, with a progress
// box that counts the whole blocks done.
#include "payload/step_up_decoder.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "tui/message_box.h"
#include "tui/screen_pages.h"

namespace qel {
namespace {

constexpr int kSourceFile = 1;
constexpr int kDestinationFile = 2;
constexpr int kProgressPage = 5;
constexpr int kPercentRow = 15;
constexpr int kPercentColumn = 31;  // three cells; the last one is where the box's "0" stands

// k / n x 100 rounded to the nearest whole number, halves up, in integers:
// in floating point 57.5 comes out as 57.4999... and would round down.
std::int64_t PercentDone(std::int64_t blocksDone, std::int64_t blocks) {
  return (200 * blocksDone + blocks) / (2 * blocks);
}

// The "###" print format: three cells, right-aligned.
std::string ThreeCells(std::int64_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return digits;
}

void ShowPercentDone(std::int64_t blocksDone, std::int64_t blocks) {
  SetCursor(kPercentRow, kPercentColumn);
  PrintText(ThreeCells(PercentDone(blocksDone, blocks)));
  EndLine();
}

}  // namespace

void DecodeStepUpFile(std::string_view sourceName, std::string_view destinationName) {
  SaveOrRestoreScreen(0, kProgressPage);
  ShowMessageBox(12, 15, 3, "Decoding Step-Up File...||    0 % done", 15, 1, "Please Wait...");

  // A missing source is created empty here and yields an empty destination;
  // the caller finds out later, when nothing is unpacked.
  OpenFile(sourceName, FileMode::kBinary, kSourceFile);
  // Binary access alone would keep the old bytes past the new end: empty the
  // destination first by opening it for output.
  OpenFile(destinationName, FileMode::kOutput, kDestinationFile);
  CloseFile(kDestinationFile);
  OpenFile(destinationName, FileMode::kBinary, kDestinationFile);

  SetColour(15, 3);
  // 64-bit counts, so that a source past 2 GiB still decodes whole.
  const std::int64_t sourceBytes = FileLength(kSourceFile);
  const std::int64_t wholeBlocks = sourceBytes / kDecodeBlockBytes;
  const auto remainder = static_cast<std::size_t>(sourceBytes % kDecodeBlockBytes);

  const StepUpKeyTables& tables = BuildStepUpKeyTables();
  std::array<std::uint8_t, kDecodeBlockBytes> buffer{};
  for (std::int64_t block = 1; block <= wholeBlocks; ++block) {
    ReadBytes(kSourceFile, buffer);
    DecodeStepUpBlock(buffer, tables);
    WriteBytes(kDestinationFile, buffer);
    ShowPercentDone(block, wholeBlocks);
  }
  if (remainder > 0) {
    // The read zero-fills the buffer past the end of the source; only the
    // remaining bytes are decoded and written.
    ReadBytes(kSourceFile, buffer);
    const std::span<std::uint8_t> rest(buffer.data(), remainder);
    DecodeStepUpBlock(rest, tables);
    WriteBytes(kDestinationFile, rest);
  }

  CloseFile(kDestinationFile);
  CloseFile(kSourceFile);
  SaveOrRestoreScreen(kProgressPage, 0);
}

}  // namespace qel
