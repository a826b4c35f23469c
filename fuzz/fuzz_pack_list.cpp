// Arbitrary bytes as a file handed to the packer's list: read as an
// installer's payload and as a record container. Either the records are
// listed, each lying wholly inside the file, back to back and in order, or
// the layout breaks at an offset inside the file. Names and reasons shown on
// a terminal hold printable ASCII only. The container streamed through the
// scanner verify uses, in pieces of a size the input chooses, gives the same
// records and the same break; the name rules and the identity-mark search
// take any records and bytes; a walk that hands its records on tells the
// records one that keeps them keeps; any bytes shown as a name hold no
// control character.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "pack/proof/container_scanner.h"
#include "pack/writer/dos_name_rules.h"
#include "pack/proof/identity_check.h"
#include "pack/proof/payload_layout.h"
#include "pack/shown_name.h"
#include "core/format.h"
#include "core/release_block.h"

namespace {

constexpr auto kRecordHeaderBytes = static_cast<std::int64_t>(qel::kRecordHeaderBytes);
constexpr auto kTrailerBytes = static_cast<std::int64_t>(qel::kPayloadTrailerBytes);

[[noreturn]] void Fail(std::string_view message) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

bool IsPrintable(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void CheckPrintable(const std::string& name) {
  for (const std::size_t cut : {std::string::npos, std::size_t{0}, std::size_t{24}}) {
    if (!IsPrintable(qel::pack::PrintableRecordName(name, cut))) {
      Fail("a record name is shown with a byte that is not printable");
    }
  }
}

// records run from `start`; `end` is where the data may reach at most.
void CheckLayout(const qel::pack::RecordLayout& layout, std::int64_t start, std::int64_t end,
                 std::int64_t size) {
  std::int64_t expected = start;
  for (const qel::pack::RecordInLayout& record : layout.records) {
    if (record.offset != expected) Fail("the records are not back to back");
    if (record.length < 0 || record.offset + kRecordHeaderBytes + record.length > end) {
      Fail("a listed record reaches past the end of its file");
    }
    if (record.name.empty()) Fail("a listed record has no name");
    CheckPrintable(record.name);
    expected = record.offset + kRecordHeaderBytes + record.length;
  }
  if (layout.holds()) {
    if (layout.breakOffset != -1) Fail("a layout that holds names a break offset");
    if (layout.endMarkerOffset >= 0 && layout.endMarkerOffset != expected) {
      Fail("the end marker is not where the records end");
    }
    if (!layout.payload && layout.endMarkerOffset < 0 && expected != size) {
      Fail("a container without end marker holds, yet its records do not reach its end");
    }
    if (layout.payload && expected != size - kTrailerBytes) {
      Fail("a payload holds, yet its records do not reach its trailer");
    }
  } else {
    if (layout.breakOffset < 0 || layout.breakOffset > size) {
      Fail("the layout breaks at offset " + std::to_string(layout.breakOffset) +
           ", outside the file");
    }
    if (!IsPrintable(layout.breakReason))
      Fail("the reason of a break holds a byte that is not printable");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto length = static_cast<std::int64_t>(size);

  const qel::pack::RecordLayout container = qel::pack::ReadContainerLayout(file);
  CheckLayout(container, 0, length, length);

  const std::size_t piece = size == 0 ? 1 : std::size_t{data[0]} * 7 + 1;
  qel::pack::ContainerScanner scanner;
  for (std::size_t at = 0; at < size; at += piece) {
    scanner.Feed(file.subspan(at, std::min(piece, size - at)));
  }
  const qel::pack::RecordLayout streamed = scanner.Finish();
  if (streamed.breakOffset != container.breakOffset ||
      streamed.breakReason != container.breakReason ||
      streamed.endMarkerOffset != container.endMarkerOffset ||
      streamed.records.size() != container.records.size() ||
      scanner.crcs().size() != container.records.size()) {
    Fail("the streamed container differs from the container read whole");
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < container.records.size(); ++i) {
    if (streamed.records[i].name != container.records[i].name ||
        streamed.records[i].offset != container.records[i].offset ||
        streamed.records[i].length != container.records[i].length) {
      Fail("a streamed record differs from the record read whole");
    }
    names.push_back(container.records[i].name);
  }
  (void)qel::pack::RecordNameSetProblem(names);
  (void)qel::pack::FindIdentityMark(file);
  // A release block read from any bytes: a filled one gives sound settings back.
  if (file.size() >= qel::kReleaseBlockBytes) {
    const qel::ReadReleaseBlock block = qel::ReadReleaseBlockBytes(file.first<qel::kReleaseBlockBytes>());
    if (block.state == qel::ReleaseBlockState::kFilled &&
        !qel::ReleaseSettingsProblem(block.filled.settings).empty()) {
      Fail("a filled release block gives settings the installer could not use");
    }
  }

  const qel::pack::RecordLayout payload = qel::pack::ReadPayloadLayout(file);
  // list walks a large file without keeping its records: the records it is
  // told of are the ones kept, and so is the end.
  const qel::pack::ByteReader reader = [&](std::int64_t at, std::span<std::uint8_t> out) {
    std::copy_n(file.begin() + at, out.size(), out.begin());
  };
  for (const qel::pack::RecordLayout* kept : {&payload, &container}) {
    std::size_t told = 0;
    const auto seen = [&](const qel::pack::RecordInLayout& record) {
      if (told >= kept->records.size() || record.offset != kept->records[told].offset ||
          record.name != kept->records[told].name) {
        Fail("a walk that tells its records tells others than it keeps");
      }
      ++told;
    };
    const qel::pack::RecordLayout walked = kept->payload ? qel::pack::ReadPayloadLayout(reader, length, seen)
                                                         : qel::pack::ReadContainerLayout(reader, length, seen);
    if (told != kept->records.size() || walked.recordCount != told || !walked.records.empty() ||
        walked.breakOffset != kept->breakOffset || walked.endMarkerOffset != kept->endMarkerOffset) {
      Fail("a walk that tells its records ends elsewhere than one that keeps them");
    }
  }
  // Any bytes as a name on a terminal: nothing of them reaches it as a control.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const qel::pack::BeyondAscii mode : {qel::pack::BeyondAscii::kKept, qel::pack::BeyondAscii::kEscaped}) {
    const std::string shown = qel::pack::ShownName(text, mode);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto byte = static_cast<unsigned char>(shown[i]);
      const bool c1 = byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0;
      if (byte < 0x20 || byte == 0x7F || c1) Fail("a name is shown with a control character");
      if (mode == qel::pack::BeyondAscii::kEscaped && byte >= 0x80) Fail("an escaped name holds a byte beyond ASCII");
    }
  }
  if (payload.payloadStart >= 0) {
    if (payload.payloadStart > length - kTrailerBytes && payload.holds()) {
      Fail("a payload that starts beyond its trailer holds");
    }
    CheckLayout(payload, payload.payloadStart, length - kTrailerBytes, length);
  } else if (payload.holds()) {
    Fail("a payload without a readable start holds");
  }
  return 0;
}
