// Shared pieces of the record tests: a fresh machine in a scratch directory,
// and record bytes laid out by hand, independently of the packer's writer, so
// that the reader is checked against the layout itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"

namespace qel::test {

// Bytes that differ from record to record and from offset to offset, so that
// data copied from the wrong place, or twice, shows.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

inline std::string RawLittleEndian32(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
          static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

// 120-byte name padded with spaces, 32-bit length, data.
inline std::string RawRecordHead(std::string_view name, std::uint32_t length) {
  std::string head(name);
  head.append(120 - name.size(), ' ');
  return head + RawLittleEndian32(length);
}

inline std::string RawRecord(std::string_view name, std::string_view data) {
  return RawRecordHead(name, static_cast<std::uint32_t>(data.size())) + std::string(data);
}

// The end marker and the payload start behind the last record.
inline std::string RawTrailer(std::uint32_t payloadStart) {
  return std::string(4, '\0') + RawLittleEndian32(payloadStart);
}

// Every entry below `root` (ListTree), as a set to compare with.
inline std::set<std::string> TreeEntries(const std::filesystem::path& root) {
  const std::vector<std::string> entries = ListTree(root);
  return {entries.begin(), entries.end()};
}

// A fresh machine whose current directory is an empty scratch directory.
class RecordsTest : public ::testing::Test {
 protected:
  std::filesystem::path Here() const { return scratch_.path(); }

  ScratchDir scratch_;
  ScriptedFrontEnd frontEnd_;
  MachineScope machine_{frontEnd_};
};

// The copying rules hold whether the host copies the data itself or they pass
// through the copy buffer: such tests run both ways.
class CopyPathTest : public RecordsTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { SetHostCopyEnabled(GetParam()); }
  void TearDown() override { SetHostCopyEnabled(true); }
};

inline std::string CopyPathName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "HostCopy" : "CopyBuffer";
}

}  // namespace qel::test
