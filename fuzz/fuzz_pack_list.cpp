// Arbitrary bytes as a file handed to the packer's list: read as an
// installer's payload and as a record container. Either the records are
// listed, each lying wholly inside the file, back to back and in order, or
// the layout breaks at an offset inside the file. Names and reasons shown on
// a terminal hold printable ASCII only. The container streamed through the
// scanner verify uses, in pieces of a size the input chooses, gives the same
// records and the same break; the name rules and the identity-mark search
// take any records and bytes.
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
