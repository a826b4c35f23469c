// Decoding the step-up file into the archive, block by block. The decoder
// draws nothing: it tells its caller how far it has got, and the caller shows
// it (the installer's progress box).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace qel {

struct DecodeProgress {
  std::function<void()> begin;  // before the files are opened
  // After each whole block: blocksDone of blocks (the short last part is not counted).
  std::function<void(std::int64_t blocksDone, std::int64_t blocks)> done;
  std::function<void()> end;  // after both files are closed
};

// A missing source is created empty and yields an empty destination. Any
// failure is a run-time error; the destination is then as it was before
// (it is written whole or not at all). Callbacks left empty are skipped.
void DecodeStepUpFile(std::string_view sourceName, std::string_view destinationName,
                      const DecodeProgress& progress = {});

}  // namespace qel
