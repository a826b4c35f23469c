// Arbitrary bytes as a record container, unpacked into the current directory.
// Whatever the bytes, the reader returns 0, -1 or -2, writes only regular
// files and directories below the scratch directory, and leaves no file open.
// When it returns 0, every record's file holds exactly the record's data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "payload/payload_records.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/fuzz_scratch.h"
#include "support/records_oracle.h"

namespace {

// Small enough that a record declaring gigabytes soon meets a full disk.
constexpr std::size_t kFileSizeCap = 96 * 1024;
constexpr const char* kContainerName = "qel62pls.cab";

qel::fuzz::ScratchTree* tree = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tree = &qel::fuzz::SetUpFileTarget(argc, argv, kFileSizeCap);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qel::fuzz::InScratch inScratch(*tree);
  qel::fuzz::WriteScratchFile(kContainerName, data, size);
  int result = 0;
  {
    qel::ScriptedFrontEnd frontEnd;
    qel::MachineScope scope(frontEnd);
    result = qel::ExtractRecords(kContainerName, ".\\");
    if (qel::FreeFileNumber() != 1) qel::fuzz::Fail("the extraction left a file open");
    if (result == 0) {
      const std::span<const std::uint8_t> source(data, size);
      qel::fuzz::CheckWrittenRecords(source, qel::fuzz::ExpectedRecords(source, 0));
    }
  }
  if (result != 0 && result != -1 && result != -2) {
    qel::fuzz::Fail("the extraction returned " + std::to_string(result));
  }
  tree->CheckContained();
  tree->Clear();
  return 0;
}
