// Arbitrary bytes as the tail of an executable: a fixed program in front, then
// the input, which holds the records and the payload trailer (or not). The
// payload is unpacked into the current directory; besides the outcomes of the
// record reader, a run-time error of the payload's opening (53, 63) is allowed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/payload_records.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/fuzz_scratch.h"

namespace {

constexpr std::size_t kFileSizeCap = 96 * 1024;
constexpr const char* kExeName = "upgr62.exe";

// Stands for the program in front of the payload; 64 bytes, as make_seeds.py
// assumes when it writes payload starts.
constexpr std::array<std::uint8_t, 64> kProgram = [] {
  std::array<std::uint8_t, 64> bytes{};
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (std::size_t i = 2; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}();

qel::fuzz::ScratchTree* tree = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tree = &qel::fuzz::SetUpFileTarget(argc, argv, kFileSizeCap);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qel::fuzz::InScratch inScratch(*tree);
  std::vector<std::uint8_t> exe(kProgram.begin(), kProgram.end());
  exe.insert(exe.end(), data, data + size);
  qel::fuzz::WriteScratchFile(kExeName, exe.data(), exe.size());
  {
    qel::ScriptedFrontEnd frontEnd;
    qel::MachineScope scope(frontEnd);
    try {
      qel::ExtractPayload(kExeName, ".\\");
      if (qel::FreeFileNumber() != 1) qel::fuzz::Fail("the extraction left a file open");
    } catch (const qel::RuntimeError& error) {
      // The run would end here with the error report, which closes every file.
      if (error.number() != qel::kFileNotFound && error.number() != qel::kBadPosition) {
        qel::fuzz::Fail("opening the payload raised error " + std::to_string(error.number()) +
                        ": " + error.what());
      }
      qel::CloseAllFiles();
    }
  }
  tree->CheckContained();
  tree->Clear();
  return 0;
}
