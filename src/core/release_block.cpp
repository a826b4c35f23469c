/*
 * Reads a release block back out of raw bytes and checks the settings it carries. IsReleaseBlock
 * tests only the magic and the layout version, while ReadReleaseBlockBytes sorts a block into
 * empty, filled or damaged, taking its fields out with Get and Field. ReleaseSettingsProblem has
 * the last word there: a block whose check value matches but whose settings break a rule still
 * counts as damaged.
 */
#include "core/release_block.h"

#include <algorithm>
#include <tuple>

#include "core/identity_mark.h"

namespace qel {
namespace {

using namespace release_block_layout;


std::uint64_t Get(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  // The byte is widened before the shift: as an int it could not be shifted by 32 or more for the
  // 8-byte fields. Bytes 0x10 0x01 at width 2 give 16 + 256 = 272.
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

// A text field padded with 0 bytes; a 0 byte inside the text ends it.
std::string Field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
  // When no 0 byte is found, end is the full width: sound version lines fill their fields of 59
  // and 61 bytes with no terminator.
  const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(width), std::uint8_t{0});
  return std::string(begin, end);
}

bool PrintableAscii(std::string_view text) {
  // Bytes above 127 fail whether char is signed (negative, below 32) or not (above 126). An empty
  // text passes, so lengths are checked apart.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

std::string LengthProblem(std::string_view what, std::string_view text, std::size_t wanted) {
  if (text.size() == wanted) return "";
  // The version lines are fixed fields of qel.vrs: a shorter text is padded
  // by the vendor, who chooses where the blanks go.
  const std::string fix = text.size() < wanted ? "pad it with blanks to " + std::to_string(wanted) + " characters"
                                               : "shorten it to " + std::to_string(wanted) + " characters";
  return std::string(what) + " must be exactly " + std::to_string(wanted) + " characters long; \"" +
         std::string(text) + "\" has " + std::to_string(text.size()) + ": " + fix;
}

}  // namespace

bool IsReleaseBlock(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kReleaseBlockBytes) return false;
  if (!std::equal(kReleaseBlockMagic.begin(), kReleaseBlockMagic.end(), bytes.begin(),
                  [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; })) {
    return false;
  }
  return Get(bytes, 16, 4) == kReleaseBlockLayoutVersion;
}

ReadReleaseBlock ReadReleaseBlockBytes(std::span<const std::uint8_t, kReleaseBlockBytes> bytes) {
  ReadReleaseBlock read;
  const auto rest = bytes.subspan(kStateAt);
  if (Get(bytes, 16, 4) == kReleaseBlockLayoutVersion &&
      std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) {
    read.state = ReleaseBlockState::kEmpty;
    return read;
  }
  // The checksum slot lies past kCheckAt, so the packer can fill it later without upsetting this
  // FNV-1a value; a change in the slot is not noticed here.
  if (Get(bytes, kStateAt, 4) != kFilled || Get(bytes, kCheckAt, 8) != Fnv1a(bytes.first(kCheckAt))) {
    return read;  // damaged
  }
  FilledReleaseBlock& filled = read.filled;
  filled.settings.supportAddress = Field(bytes, kAddressAt, kAddressField);
  filled.settings.installedLine = Field(bytes, kInstalledAt, kInstalledLineBytes);
  filled.settings.plusLine = Field(bytes, kPlusAt, kPlusLineBytes);
  filled.kitVersion = Field(bytes, kKitVersionAt, kKitVersionMaxBytes);
  filled.blockOffset = Get(bytes, kOffsetAt, 8);
  std::copy_n(bytes.begin() + kReleaseChecksumAt, kReleaseChecksumBytes, filled.checksum.begin());
  // An installed line packed with 57 characters reads back as 57, its 0 padding dropped, and is
  // turned away here. read.filled is already set by then, so callers must go by the state.
  if (!ReleaseSettingsProblem(filled.settings).empty()) return read;
  read.state = ReleaseBlockState::kFilled;
  return read;
}

std::string ReleaseSettingsProblem(const ReleaseSettings& settings) {
  const std::string& address = settings.supportAddress;
  if (address.empty() || address.size() > kSupportAddressMaxBytes) {
    return "the support address must be 1 to " + std::to_string(kSupportAddressMaxBytes) +
           " characters long; \"" + address + "\" has " + std::to_string(address.size());
  }
  if (!PrintableAscii(address)) {
    return "the support address may hold only printable ASCII characters (codes 32 to 126)";
  }
  if (address.find_first_of(" |") != std::string::npos) {
    return "the support address \"" + address + "\" must be one word: no blank and no '|'";
  }
  for (const auto& [what, text, wanted] :
       {std::tuple<std::string_view, std::string_view, std::size_t>{"the installed version line",
                                                                    settings.installedLine, kInstalledLineBytes},
        {"the plus version line", settings.plusLine, kPlusLineBytes}}) {
    // Checked before the length, so that the text LengthProblem quotes holds only printable
    // characters.
    if (!PrintableAscii(text)) {
      return std::string(what) +
             " may hold only printable ASCII characters (codes 32 to 126; no CR, LF or Ctrl-Z)";
    }
    if (std::string problem = LengthProblem(what, text, wanted); !problem.empty()) return problem;
  }
  return "";
}

std::string ChecksumText(const ReleaseChecksum& checksum) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : checksum) {
    // High half first, leading zero kept: a byte of 10 gives "0a".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace qel
