// Arbitrary terminal bytes through the key decoder. Every key it gives is a
// character (scan code 0) or an extended key with a scan code the enhanced
// BIOS keyboard reports; an unfinished key never grows without bound; and the
// keys do not depend on how the bytes were split into reads.
//
// Input: the first byte chooses the character set (bits 0 and 1: UTF-8,
// Latin-1, none) and the erase character (bit 2: BS, else DEL); the rest are
// the terminal bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/front_end.h"
#include "platform/terminal/key_decoder.h"

namespace {

// Every split point is tried for inputs up to this long, this many evenly
// spaced ones beyond (libFuzzer's own cuts of the input reach the rest).
constexpr std::size_t kSplitAllBelow = 64;
// No key's bytes are this many; an unfinished one must never be longer.
constexpr std::size_t kLongestPending = 64;

[[noreturn]] void Fail(std::string_view message) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

// The extended keys of the enhanced keyboard: Shift+Tab, F1..F10 alone and
// with Shift, Ctrl, Alt, the editing and cursor keys alone and with Ctrl and
// Alt, F11 and F12 in all four forms, and Alt with the keys of the main block
// (letters, the digit row, punctuation, Backspace, Enter, Tab).
constexpr std::array<bool, 256> kExtendedScanCodes = [] {
  std::array<bool, 256> valid{};
  valid[15] = true;
  for (int code = 14; code <= 53; ++code) {
    if (code != 29 && code != 42) valid[code] = true;  // no Alt key has Ctrl's or Shift's code
  }
  for (int code = 120; code <= 131; ++code) valid[code] = true;
  valid[165] = true;
  for (int code = 59; code <= 68; ++code) valid[code] = true;
  for (int code : {71, 72, 73, 75, 77, 79, 80, 81, 82, 83}) valid[code] = true;
  for (int code = 84; code <= 113; ++code) valid[code] = true;
  for (int code : {115, 116, 117, 118, 119, 132}) valid[code] = true;
  for (int code = 133; code <= 141; ++code) valid[code] = true;
  for (int code : {145, 146, 147, 151, 152, 153, 155, 157, 159, 160, 161, 162, 163})
    valid[code] = true;
  return valid;
}();

void CheckKey(const qel::DosKey& key) {
  const bool character = key.character != 0 && key.scanCode == 0;
  const bool extended = key.character == 0 && kExtendedScanCodes[key.scanCode];
  if (!character && !extended) {
    Fail("the decoder gave the key " + std::to_string(key.character) + "/" +
         std::to_string(key.scanCode));
  }
}

void Append(std::vector<qel::DosKey>& keys, const std::vector<qel::DosKey>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
}

void Feed(qel::KeyDecoderState& state, std::string_view bytes, std::vector<qel::DosKey>& keys) {
  Append(keys, qel::DecodeTerminalBytes(state, bytes));
  if (state.pending.size() > kLongestPending) {
    Fail("an unfinished key holds " + std::to_string(state.pending.size()) + " bytes");
  }
}

qel::KeyDecoderState FreshState(std::uint8_t choice) {
  qel::KeyDecoderState state;
  const int charset = choice & 3;
  state.charset = charset == 0 ? qel::Charset::kUtf8 : charset == 1 ? qel::Charset::kLatin1 : qel::Charset::kAscii;
  state.eraseByte = (choice & 4) != 0 ? '\b' : '\x7f';
  return state;
}

std::vector<qel::DosKey> DecodeInPieces(std::uint8_t choice, std::string_view bytes, std::size_t piece) {
  qel::KeyDecoderState state = FreshState(choice);
  std::vector<qel::DosKey> keys;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    Feed(state, bytes.substr(at, piece), keys);
  Append(keys, qel::FinishPendingKey(state));
  if (qel::HasPendingKey(state)) Fail("a finished key is still pending");
  return keys;
}

std::vector<qel::DosKey> DecodeSplitAt(std::uint8_t choice, std::string_view bytes, std::size_t split) {
  qel::KeyDecoderState state = FreshState(choice);
  std::vector<qel::DosKey> keys;
  Feed(state, bytes.substr(0, split), keys);
  Feed(state, bytes.substr(split), keys);
  Append(keys, qel::FinishPendingKey(state));
  return keys;
}

void CheckSame(const std::vector<qel::DosKey>& whole, const std::vector<qel::DosKey>& split,
               std::string_view how) {
  if (whole != split) {
    Fail("the bytes read " + std::string(how) + " gave " + std::to_string(split.size()) +
         " keys, read whole " + std::to_string(whole.size()) + " (or different ones)");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<qel::DosKey> whole = DecodeInPieces(choice, bytes, bytes.size() + 1);
  for (const qel::DosKey& key : whole) CheckKey(key);

  CheckSame(whole, DecodeInPieces(choice, bytes, 1), "one byte at a time");
  const std::size_t step = bytes.size() < kSplitAllBelow ? 1 : bytes.size() / kSplitAllBelow;
  for (std::size_t split = 1; split < bytes.size(); split += step) {
    CheckSame(whole, DecodeSplitAt(choice, bytes, split), "in two at " + std::to_string(split));
  }
  return 0;
}
