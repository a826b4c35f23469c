// Arbitrary bytes as qel.vrs. The version line is the content up to the first
// CR, LF, Ctrl-Z or the end; a file with no character before either of the
// last two is error 62. Nothing else may come out, and the file stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "files/version_file.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/fuzz_scratch.h"

namespace {

constexpr std::size_t kFileSizeCap = 1024 * 1024;
constexpr char kCtrlZ = '\x1a';

qel::fuzz::ScratchTree* tree = nullptr;

std::string ReadBack(const char* name) {
  std::string content;
  if (std::FILE* file = std::fopen(name, "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      content.append(buffer, got);
    std::fclose(file);
  }
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tree = &qel::fuzz::SetUpFileTarget(argc, argv, kFileSizeCap);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qel::fuzz::InScratch inScratch(*tree);
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  qel::fuzz::WriteScratchFile("qel.vrs", data, size);
  // The line ends at CR or LF (CR LF is one end), or at Ctrl-Z, which ends
  // the text of the file.
  const std::size_t lineEnd = content.find_first_of(std::string_view("\r\n\x1a", 3));
  const std::string_view expected = content.substr(0, lineEnd);
  const bool hasLine = !expected.empty() || (lineEnd != std::string_view::npos && content[lineEnd] != kCtrlZ);
  {
    qel::ScriptedFrontEnd frontEnd;
    qel::MachineScope scope(frontEnd);
    try {
      const std::string line = qel::ReadVersionLine();
      if (!hasLine) qel::fuzz::Fail("a version file without a line gave the line \"" + line + "\"");
      if (line != expected) qel::fuzz::Fail("the version line is not the file's first line");
      if (qel::FreeFileNumber() != 1) qel::fuzz::Fail("reading the version line left a file open");
    } catch (const qel::RuntimeError& error) {
      if (error.number() != qel::kInputPastEnd || hasLine) {
        qel::fuzz::Fail("reading the version line raised error " + std::to_string(error.number()) +
                        ": " + error.what());
      }
      qel::CloseAllFiles();  // as the end of the run would
    }
  }
  if (ReadBack("qel.vrs") != content) qel::fuzz::Fail("reading the version file changed it");
  tree->CheckContained();
  tree->Clear();
  return 0;
}
