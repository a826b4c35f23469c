#include "tools/zip_segments/zip_fixture.h"

#include <zlib.h>

#include <cstring>

namespace qel::test {
namespace {

constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint32_t kMarker16 = 0xFFFF;

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Put64(std::string& out, std::uint64_t value) {
  Put32(out, static_cast<std::uint32_t>(value));
  Put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint32_t CrcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Deflates bytes as one raw stream, ended by a final block or by a full flush.
std::string RawDeflate(const std::string& bytes, bool finish) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, finish ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

std::string Zip64Field(const std::vector<std::uint64_t>& values) {
  std::string field;
  Put16(field, 0x0001);
  Put16(field, static_cast<std::uint32_t>(values.size() * 8));
  for (const std::uint64_t value : values) Put64(field, value);
  return field;
}

}  // namespace

FixtureEntry StoredEntry(std::string name, std::string data) {
  FixtureEntry entry;
  entry.name = std::move(name);
  entry.plainBytes = data.size();
  entry.crc = CrcOf(data);
  entry.data = std::move(data);
  return entry;
}

FixtureEntry DeflatedEntry(std::string name, const std::string& data) {
  FixtureEntry entry = StoredEntry(std::move(name), data);
  entry.method = 8;
  entry.data = RawDeflate(data, true);
  return entry;
}

BuiltArchive BuildArchive(const FixtureArchive& archive) {
  BuiltArchive built;
  std::string& out = built.bytes;
  out = archive.stub;
  std::string central;
  for (const FixtureEntry& entry : archive.entries) {
    const std::size_t offset = out.size() - archive.stub.size();
    built.localHeaders.push_back(out.size());
    const std::string localExtra =
        (entry.zip64 ? Zip64Field({entry.plainBytes, entry.data.size()}) : std::string()) + entry.localExtra;
    Put32(out, 0x04034b50);
    Put16(out, entry.zip64 ? 45 : 20);
    Put16(out, entry.flags | (entry.descriptor ? zipseg::kDataDescriptorFlag : 0));
    Put16(out, entry.method);
    Put32(out, 0x5A210000);  // 2025-01-01 00:00
    Put32(out, entry.descriptor ? 0 : entry.crc);
    Put32(out, entry.descriptor ? 0 : entry.zip64 ? kMarker32 : static_cast<std::uint32_t>(entry.data.size()));
    Put32(out, entry.descriptor ? 0 : entry.zip64 ? kMarker32 : static_cast<std::uint32_t>(entry.plainBytes));
    Put16(out, static_cast<std::uint32_t>(entry.name.size()));
    Put16(out, static_cast<std::uint32_t>(localExtra.size()));
    out += entry.name + localExtra + entry.data;
    if (entry.descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, entry.crc);
      if (entry.zip64) {
        Put64(out, entry.data.size());
        Put64(out, entry.plainBytes);
      } else {
        Put32(out, static_cast<std::uint32_t>(entry.data.size()));
        Put32(out, static_cast<std::uint32_t>(entry.plainBytes));
      }
    }
    const std::string centralExtra =
        (entry.zip64 ? Zip64Field({entry.plainBytes, entry.data.size(), offset}) : std::string()) + entry.centralExtra;
    built.centralHeaders.push_back(central.size());
    Put32(central, 0x02014b50);
    Put16(central, entry.madeBy);
    Put16(central, entry.zip64 ? 45 : 20);
    Put16(central, entry.flags | (entry.descriptor ? zipseg::kDataDescriptorFlag : 0));
    Put16(central, entry.method);
    Put32(central, 0x5A210000);
    Put32(central, entry.crc);
    Put32(central, entry.zip64 ? kMarker32 : static_cast<std::uint32_t>(entry.data.size()));
    Put32(central, entry.zip64 ? kMarker32 : static_cast<std::uint32_t>(entry.plainBytes));
    Put16(central, static_cast<std::uint32_t>(entry.name.size()));
    Put16(central, static_cast<std::uint32_t>(centralExtra.size()));
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, entry.externalAttributes);
    Put32(central, entry.zip64 ? kMarker32 : static_cast<std::uint32_t>(offset));
    central += entry.name + centralExtra;
  }
  built.directory = out.size();
  for (std::size_t& header : built.centralHeaders) header += built.directory;
  const std::uint64_t directoryOffset = built.directory - archive.stub.size();
  const std::uint64_t count = archive.entries.size();
  out += central;
  built.directoryEnd = out.size();
  if (archive.zip64EndRecord) {
    const std::uint64_t zip64Record = out.size() - archive.stub.size();
    Put32(out, 0x06064b50);
    Put64(out, 44);  // the size of the rest of the record
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, central.size());
    Put64(out, directoryOffset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, zip64Record);
    Put32(out, 1);
  }
  built.endRecord = out.size();
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, archive.zip64EndRecord ? kMarker16 : static_cast<std::uint32_t>(count));
  Put16(out, archive.zip64EndRecord ? kMarker16 : static_cast<std::uint32_t>(count));
  Put32(out, archive.zip64EndRecord ? kMarker32 : static_cast<std::uint32_t>(central.size()));
  Put32(out, archive.zip64EndRecord ? kMarker32 : static_cast<std::uint32_t>(directoryOffset));
  Put16(out, static_cast<std::uint32_t>(archive.comment.size()));
  out += archive.comment;
  return built;
}

zipseg::ReadAt ReaderOf(const std::string& bytes) {
  return [&bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > bytes.size() || into.size() > bytes.size() - offset) return false;
    std::memcpy(into.data(), bytes.data() + offset, into.size());
    return true;
  };
}

void Put16At(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void Put32At(std::string& bytes, std::size_t at, std::uint32_t value) {
  Put16At(bytes, at, value & 0xFFFF);
  Put16At(bytes, at + 2, value >> 16);
}

SegmentedData DeflateInSegments(std::string plain, std::uint32_t segmentBytes) {
  SegmentedData data;
  data.table.segmentBytes = segmentBytes;
  for (std::size_t at = 0; at < plain.size(); at += segmentBytes) {
    const bool last = at + segmentBytes >= plain.size();
    const std::string segment = RawDeflate(plain.substr(at, segmentBytes), last);
    data.table.compressedBytes.push_back(static_cast<std::uint32_t>(segment.size()));
    data.packed += segment;
  }
  data.plain = std::move(plain);
  return data;
}

FixtureEntry SegmentedEntryOf(std::string name, const SegmentedData& data) {
  FixtureEntry entry = StoredEntry(std::move(name), data.plain);
  entry.method = 8;
  entry.data = data.packed;
  const std::vector<std::uint8_t> field = zipseg::EncodeSegmentField(data.table);
  entry.centralExtra.assign(field.begin(), field.end());
  return entry;
}

std::string OverlappingEntriesArchive(int entries, std::size_t kernelBytes) {
  const auto count = static_cast<std::size_t>(entries);
  std::vector<std::string> headers(count);
  std::vector<std::string> data(count);
  std::vector<std::string> plain(count);
  std::string packed = RawDeflate(std::string(kernelBytes, '\0'), true);
  std::string unpacked(kernelBytes, '\0');
  // From the last entry inwards: each one's local header holds the CRC and
  // sizes of all that it quotes.
  for (std::size_t i = count; i-- > 0;) {
    const std::string name = "bomb" + std::to_string(100 + i).substr(1) + ".bin";
    std::string header;
    Put32(header, 0x04034b50);
    Put16(header, 20);
    Put16(header, 0);
    Put16(header, 8);
    Put32(header, 0x5A210000);
    Put32(header, CrcOf(unpacked));
    Put32(header, static_cast<std::uint32_t>(packed.size()));
    Put32(header, static_cast<std::uint32_t>(unpacked.size()));
    Put16(header, static_cast<std::uint32_t>(name.size()));
    Put16(header, 0);
    header += name;
    headers[i] = header;
    data[i] = packed;
    plain[i] = unpacked;
    // A stored block, not the last, that quotes this header.
    std::string quote(1, '\0');
    Put16(quote, static_cast<std::uint32_t>(header.size()));
    Put16(quote, static_cast<std::uint32_t>(~header.size() & 0xFFFF));
    packed = quote + header + packed;
    unpacked = header + unpacked;
  }
  std::string archive = headers[0] + data[0];
  std::string central;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = headers[i].substr(30);
    Put32(central, 0x02014b50);
    Put16(central, 3u << 8 | 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 8);
    Put32(central, 0x5A210000);
    Put32(central, CrcOf(plain[i]));
    Put32(central, static_cast<std::uint32_t>(data[i].size()));
    Put32(central, static_cast<std::uint32_t>(plain[i].size()));
    Put16(central, static_cast<std::uint32_t>(name.size()));
    Put32(central, 0);  // extra field and comment
    Put32(central, 0);  // disk and internal attributes
    Put32(central, 0100644u << 16);
    Put32(central, static_cast<std::uint32_t>(offset));
    central += name;
    offset += headers[i].size() + 5;  // the next header, behind the quoting block's own five bytes
  }
  const auto directory = static_cast<std::uint32_t>(archive.size());
  archive += central;
  Put32(archive, 0x06054b50);
  Put32(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(count));
  Put16(archive, static_cast<std::uint32_t>(count));
  Put32(archive, static_cast<std::uint32_t>(central.size()));
  Put32(archive, directory);
  Put16(archive, 0);
  return archive;
}

std::string TextOf(std::size_t bytes, unsigned seed) {
  std::string text;
  text.reserve(bytes + 32);
  for (unsigned line = 0; text.size() < bytes; ++line)
    text += "ledger " + std::to_string((line * 7919u + seed * 104729u) % 10007u) + ";QEL 6.2\r\n";
  text.resize(bytes);
  return text;
}

}  // namespace qel::test
