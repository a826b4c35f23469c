// The records of a record container as its bytes stream past, for a
// container too large to hold: the same records, and the same breaks at the
// same offsets, as ReadContainerLayout finds in the whole container, and the
// CRC-32 of every record's data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pack/proof/payload_layout.h"
#include "core/format.h"

namespace qel::pack {

class ContainerScanner {
 public:
  void Feed(std::span<const std::uint8_t> bytes);
  // The layout once the container has ended; crcs() holds one CRC-32 per record.
  RecordLayout Finish();
  const std::vector<std::uint32_t>& crcs() const { return crcs_; }
  std::size_t recordsDone() const { return layout_.records.size(); }

 private:
  void StartRecord();
  void EndRecord();

  RecordLayout layout_;
  std::vector<std::uint32_t> crcs_;
  std::int64_t offset_ = 0;  // of the next byte fed
  bool stopped_ = false;     // at an end marker or a break
  std::array<std::uint8_t, kRecordHeaderBytes> header_{};
  std::size_t headerFilled_ = 0;
  bool inData_ = false;
  RecordInLayout record_;
  std::int64_t dataLeft_ = 0;
  unsigned long crc_ = 0;
};

}  // namespace qel::pack
