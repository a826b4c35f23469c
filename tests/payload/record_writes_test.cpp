// How many writes the file services ask of the host for the records of a
// container: one for a file that fits the copy chunk and one more for each
// chunk beyond, however the host copies. This file runs in the Linux and in
// the Windows test programs, so the two hosts are held to the same figures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "payload/payload_records.h"
#include "platform/console/front_end.h"
#include "platform/dos_files/file_table.h"
#include "platform/run/machine.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class NoConsole final : public FrontEnd {
 public:
  void Present(const ScreenImage&, bool) override {}
  std::optional<DosKey> PollKey() override { return std::nullopt; }
  DosKey WaitKey(KeyWait) override { return DosKey{13, 0}; }
  void Beep() override {}
  void Close(const ClosingMessage&) override {}
};

std::string LittleEndian32(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
          static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

// A container of one record (its name padded to 120 bytes, its length, its
// data) and the end marker.
std::string Container(const std::string& name, const std::string& data) {
  return name + std::string(120 - name.size(), ' ') + LittleEndian32(static_cast<std::uint32_t>(data.size())) + data +
         std::string(4, '\0');
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  return bytes;
}

class RecordWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    directory_ = fs::temp_directory_path() / ("qel-record-writes-" + std::to_string(stamp));
    fs::create_directories(directory_);
    fs::current_path(directory_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  fs::path previous_;
  fs::path directory_;
  NoConsole console_;
  MachineScope machine_{console_};
};

TEST_F(RecordWrites, ARecordReachesTheHostInOneWriteAChunk) {
  constexpr std::size_t kChunk = kFileBufferBytes;
  const struct {
    std::size_t size;
    std::int64_t writes;
  } cases[] = {
      {0, 0},
      {3, 1},
      {kCopyBlockBytes, 1},
      {kCopyBlockBytes + 1, 1},  // whole blocks and a rest, still one write
      {52053, 1},
      {kChunk, 1},
      {kChunk + 1, 2},
      {8 * kChunk + 5, 9},
  };
  for (const auto& c : cases) {
    const std::string data = Pattern(c.size);
    std::ofstream("box.cab", std::ios::binary) << Container("data.bin", data);
    const std::int64_t before = CurrentFileTable().hostWrites;
    ASSERT_EQ(ExtractRecords("box.cab", ".\\"), 0) << c.size;
    EXPECT_EQ(CurrentFileTable().hostWrites - before, c.writes) << "a record of " << c.size << " bytes";
    std::ifstream written("data.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), data) << c.size;
  }
}

}  // namespace
}  // namespace qel
