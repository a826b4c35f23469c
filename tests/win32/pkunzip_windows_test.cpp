// The Windows extractor's reading of the central directory, and the names
// it refuses because Windows would change them or take them as devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/windows_names.h"
#include "win32/zip_directory.h"

namespace qel::pkunzip {
namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

struct TestEntry {
  std::string name;
  std::uint16_t method = kMethodStored;
  std::uint16_t flags = 0;
  std::string data;
};

// A ZIP archive of stored data under the given methods and flags (the data
// are not compressed: the reader does not look at them), with a comment.
std::vector<std::uint8_t> MakeArchive(const std::vector<TestEntry>& entries, const std::string& comment = {}) {
  std::vector<std::uint8_t> archive;
  std::vector<std::uint32_t> offsets;
  for (const TestEntry& entry : entries) {
    offsets.push_back(static_cast<std::uint32_t>(archive.size()));
    Put32(archive, 0x04034b50);
    Put16(archive, 20);
    Put16(archive, entry.flags);
    Put16(archive, entry.method);
    Put32(archive, 0);
    Put32(archive, 0x12345678);
    Put32(archive, static_cast<std::uint32_t>(entry.data.size()));
    Put32(archive, static_cast<std::uint32_t>(entry.data.size()));
    Put16(archive, static_cast<unsigned>(entry.name.size()));
    Put16(archive, 0);
    archive.insert(archive.end(), entry.name.begin(), entry.name.end());
    archive.insert(archive.end(), entry.data.begin(), entry.data.end());
  }
  const auto directoryStart = static_cast<std::uint32_t>(archive.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TestEntry& entry = entries[i];
    Put32(archive, 0x02014b50);
    Put16(archive, 20);
    Put16(archive, 20);
    Put16(archive, entry.flags);
    Put16(archive, entry.method);
    Put32(archive, 0);
    Put32(archive, 0x12345678);
    Put32(archive, static_cast<std::uint32_t>(entry.data.size()));
    Put32(archive, static_cast<std::uint32_t>(entry.data.size()));
    Put16(archive, static_cast<unsigned>(entry.name.size()));
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, 0);
    Put32(archive, 0);
    Put32(archive, offsets[i]);
    archive.insert(archive.end(), entry.name.begin(), entry.name.end());
  }
  const auto directoryBytes = static_cast<std::uint32_t>(archive.size()) - directoryStart;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<unsigned>(entries.size()));
  Put16(archive, static_cast<unsigned>(entries.size()));
  Put32(archive, directoryBytes);
  Put32(archive, directoryStart);
  Put16(archive, static_cast<unsigned>(comment.size()));
  archive.insert(archive.end(), comment.begin(), comment.end());
  return archive;
}

ReadArchiveAt ReaderOf(const std::vector<std::uint8_t>& archive) {
  return [&archive](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset + into.size() > archive.size()) return false;
    std::memcpy(into.data(), archive.data() + offset, into.size());
    return true;
  };
}

TEST(ZipDirectory, EntriesComeInTheOrderOfTheCentralDirectoryWithTheirData) {
  const std::vector<std::uint8_t> archive =
      MakeArchive({{"sub/", kMethodStored, 0, ""},
                   {"sub/qel.mgm", kMethodStored, 0, "marker"},
                   {"packed", kMethodDeflated, kFlagEncrypted, "xyz"}},
                  "a comment that holds PK\x05\x06 itself");
  const ZipDirectory directory = ReadZipDirectory(ReaderOf(archive), archive.size());
  ASSERT_EQ(directory.problem, "");
  ASSERT_EQ(directory.entries.size(), 3u);
  EXPECT_TRUE(directory.entries[0].directory);
  EXPECT_EQ(directory.entries[1].name, "sub/qel.mgm");
  EXPECT_FALSE(directory.entries[1].directory);
  EXPECT_EQ(directory.entries[1].crc, 0x12345678u);
  EXPECT_EQ(directory.entries[2].method, kMethodDeflated);
  EXPECT_EQ(directory.entries[2].flags & kFlagEncrypted, kFlagEncrypted);
  const std::optional<std::uint64_t> start = EntryDataStart(ReaderOf(archive), archive.size(), directory.entries[1]);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(std::string(archive.begin() + static_cast<std::ptrdiff_t>(*start),
                        archive.begin() + static_cast<std::ptrdiff_t>(*start + 6)),
            "marker");
}

TEST(ZipDirectory, DamagedOrCutArchivesAreNamedAsSuch) {
  const std::vector<std::uint8_t> whole = MakeArchive({{"a.txt", kMethodStored, 0, "abc"}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> archive;
    const char* problem;
  };
  std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 10);
  std::vector<std::uint8_t> badDirectory = whole;
  badDirectory[whole.size() - 22 - 46 - 5] ^= 0xFF;  // the signature of the central header of "a.txt"
  std::vector<Case> cases = {
      {"no end record", cut, "no central directory"},
      {"a damaged central header", badDirectory, "damaged at entry 1"},
      {"too short", std::vector<std::uint8_t>(10, 0), "too short"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(ReadZipDirectory(ReaderOf(c.archive), c.archive.size()).problem.find(c.problem), std::string::npos)
        << c.what;
  }
  // A local header that is not one is no data start.
  std::vector<std::uint8_t> badLocal = whole;
  badLocal[0] = 0;
  const ZipDirectory directory = ReadZipDirectory(ReaderOf(badLocal), badLocal.size());
  ASSERT_EQ(directory.entries.size(), 1u);
  EXPECT_FALSE(EntryDataStart(ReaderOf(badLocal), badLocal.size(), directory.entries[0]).has_value());
}

TEST(WindowsNames, NamesWindowsWouldChangeOrTakeAsDevicesAreRefused) {
  for (const char* refused : {".. ", "...", "name.", "name ", "file.txt:stream", "a<b", "a|b", "a?b", "a*b",
                              "CON", "con.txt", "NUL", "Aux.dat", "prn", "COM1", "lpt9.log"}) {
    EXPECT_NE(WindowsNameRefusal(refused), "") << refused;
  }
  for (const char* taken : {"qel.mgm", "CONFIG.SYS", "COM", "COM0", "LPT10", "console", "nul_file", ".hidden"}) {
    EXPECT_EQ(WindowsNameRefusal(taken), "") << taken;
  }
}

}  // namespace
}  // namespace qel::pkunzip
