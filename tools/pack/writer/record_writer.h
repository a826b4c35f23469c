// The writing side of the payload: named records, record containers, and an
// executable with its payload appended (the layout is payload/format.h's).
// Host files only; large data files are streamed, never loaded whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "pack/pack_error.h"
#include "core/format.h"

namespace qel {

// Why `name` cannot be a record name, or an empty string when it can. A record
// name is a DOS path relative to the target directory (`\` separates); the
// installer refuses names that reach outside it, so the packer must not make them.
std::string RecordNameProblem(std::string_view name);

// The 124 bytes in front of a record's data. Throws PackError for a bad name
// or a length beyond the format.
std::string RecordHeader(std::string_view name, std::uint64_t length);

// A whole record held in memory (for small data).
std::string BuildRecord(std::string_view name, std::string_view data);

// Writes, to the open file `out`, a record whose data is the host file
// `dataFile`, streamed.
// Returns the data bytes written.
std::uint64_t WriteRecordFromFile(int out, std::string_view name, const std::filesystem::path& dataFile);

struct RecordFile {
  std::string name;               // the record name
  // The host file that holds its data: a plain string, since a path keeps
  // each of its levels besides (a few hundred bytes a file of a large tree).
  std::string dataFile;
};

// Told the data bytes of each record once it is written.
using RecordWritten = std::function<void(std::uint64_t dataBytes)>;

// Writes the container `container` from `records`, with the end marker when
// asked. The file appears whole or not at all.
void WriteRecordContainer(const std::filesystem::path& container,
                          std::span<const RecordFile> records, bool withEndMarker,
                          const RecordWritten& written = {});

// Writes, to the open file `out`, a copy of `executable` followed by the
// records, the end marker and the payload start. Returns the payload start.
std::uint32_t WriteInstaller(int out, const std::filesystem::path& executable,
                             std::span<const RecordFile> records);

// Throws PackError when `output` is `executable` itself.
void CheckOutputIsNotTheExecutable(const std::filesystem::path& executable,
                                   const std::filesystem::path& output);

// Writes `output` as WriteInstaller does, with the executable's permissions.
// The file appears whole or not at all.
std::uint32_t AppendPayload(const std::filesystem::path& executable,
                            std::span<const RecordFile> records,
                            const std::filesystem::path& output);

}  // namespace qel
