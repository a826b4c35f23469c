/*
 * Works out from a container's bytes which files an extraction must have produced, then compares
 * them with what was written. ExpectedRecords parses the source into a list, and
 * CheckWrittenRecords takes that list with the same source and reads the files back block by
 * block. Both read the source through ByteAt, so a header or data cut off by its end counts as
 * zero bytes. The first mismatch ends the process through Fail.
 */
#include "support/records_oracle.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/host_names.h"
#include "core/dos_text.h"
#include "platform/dos_files/files.h"
#include "platform/errors/run_time_error.h"
#include "support/fuzz_scratch.h"

namespace qel::fuzz {
namespace {

constexpr std::int64_t kNameBytes = 120;
// The name field is followed by a four-byte length; the data start right after it.
constexpr std::int64_t kHeaderBytes = 124;
constexpr std::size_t kCompareBlock = 4096;

// A source byte; reads past the end give 0.
std::uint8_t ByteAt(std::span<const std::uint8_t> source, std::int64_t at) {
  return at >= 0 && at < static_cast<std::int64_t>(source.size())
             ? source[static_cast<std::size_t>(at)]
             : 0;
}

// ExpectedRecords has already dropped leading `\`, so a separator found here stands further inside
// the name.
bool NamesOnlyTargetEntry(const std::string& name) {
  return name.find('\\') == std::string::npos && name.find('/') == std::string::npos &&
         !IsNullDeviceName(name);
}

}  // namespace

std::vector<ExpectedRecord> ExpectedRecords(std::span<const std::uint8_t> source,
                                            std::int64_t start) {
  std::vector<ExpectedRecord> records;
  const auto size = static_cast<std::int64_t>(source.size());
  for (std::int64_t at = start; at < size;) {
    std::int64_t nameStart = at;
    while (nameStart < at + kNameBytes && ByteAt(source, nameStart) == '\\') ++nameStart;
    // A field of nothing but `\` is a record with an empty name, not the end.
    if (nameStart < at + kNameBytes && ByteAt(source, nameStart) == 0) break;
    std::string name;
    for (std::int64_t i = nameStart; i < at + kNameBytes; ++i)
      name += static_cast<char>(ByteAt(source, i));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::int64_t length = 0;
    // Little-endian and unsigned: 2C 01 00 00 gives 1 * 256 + 44 = 300. In 64 bits even the
    // largest value, 4294967295, stays positive.
    for (int i = 3; i >= 0; --i) length = length * 256 + ByteAt(source, at + kNameBytes + i);
    records.push_back({name, at + kHeaderBytes, length});
    // The length is not cut to the source, so this may step past its end, which stops the loop;
    // even an empty record advances by 124 bytes.
    at += kHeaderBytes + length;
  }
  return records;
}

void CheckWrittenRecords(std::span<const std::uint8_t> source,
                         const std::vector<ExpectedRecord>& records) {
  std::map<std::string, int> spellings;
  // All names are counted before any file is opened, so that of A.TXT and a.txt both are skipped,
  // not just the second.
  for (const ExpectedRecord& record : records) ++spellings[ToLowerDos(record.name)];

  std::array<std::uint8_t, kCompareBlock> written{};
  for (const ExpectedRecord& record : records) {
    if (!NamesOnlyTargetEntry(record.name) || spellings[ToLowerDos(record.name)] != 1) continue;
    const int file = FreeFileNumber();
    try {
      OpenFile(record.name, FileMode::kBinaryReadOnly, file);
    } catch (const RuntimeError& error) {
      Fail("the record \"" + Escaped(record.name) + "\" was not written: " + Escaped(error.what()));
    }
    if (FileLength(file) != record.length) {
      Fail("the record \"" + Escaped(record.name) + "\" was written with " +
           std::to_string(FileLength(file)) + " bytes, not the " + std::to_string(record.length) +
           " it declares");
    }
    for (std::int64_t done = 0; done < record.length;) {
      const auto block =
          static_cast<std::size_t>(std::min<std::int64_t>(record.length - done, kCompareBlock));
      ReadBytes(file, std::span(written).first(block));
      for (std::size_t i = 0; i < block; ++i) {
        if (written[i] != ByteAt(source, record.dataStart + done + static_cast<std::int64_t>(i))) {
          Fail("the record \"" + Escaped(record.name) +
               "\" was written with a wrong byte at offset " +
               std::to_string(done + static_cast<std::int64_t>(i)));
        }
      }
      done += static_cast<std::int64_t>(block);
    }
    CloseFile(file);
  }
}

}  // namespace qel::fuzz
