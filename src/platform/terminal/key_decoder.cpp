#include "platform/terminal/key_decoder.h"

#include <cstdint>
#include <optional>

#include "platform/console/dos_keys.h"
#include "core/dos_text.h"

namespace qel {
namespace {

// No key sequence is this long; a longer one is dropped instead of kept growing.
constexpr std::size_t kLongestSequence = 32;

enum class Named : std::uint8_t {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kInsert, kDelete, kPageUp, kPageDown,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

// The enhanced BIOS keyboard's scan codes of a key alone and with a modifier.
struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

ScanCodes ScanCodesOf(Named key) {
  switch (key) {
    case Named::kUp: return {scan::kUp, scan::kUp, 141, 152};
    case Named::kDown: return {scan::kDown, scan::kDown, 145, 160};
    case Named::kLeft: return {scan::kLeft, scan::kLeft, scan::kCtrlLeft, 155};
    case Named::kRight: return {scan::kRight, scan::kRight, scan::kCtrlRight, 157};
    case Named::kHome: return {scan::kHome, scan::kHome, 119, 151};
    case Named::kEnd: return {scan::kEnd, scan::kEnd, 117, 159};
    case Named::kInsert: return {scan::kInsert, scan::kInsert, 146, 162};
    case Named::kDelete: return {scan::kDelete, scan::kDelete, 147, 163};
    case Named::kPageUp: return {scan::kPageUp, scan::kPageUp, 132, 153};
    case Named::kPageDown: return {scan::kPageDown, scan::kPageDown, 118, 161};
    case Named::kF11: return {133, 135, 137, 139};
    case Named::kF12: return {134, 136, 138, 140};
    default: {
      const auto n = static_cast<std::uint8_t>(static_cast<int>(key) - static_cast<int>(Named::kF1));
      return {static_cast<std::uint8_t>(scan::kF1 + n), static_cast<std::uint8_t>(84 + n),
              static_cast<std::uint8_t>(94 + n), static_cast<std::uint8_t>(104 + n)};
    }
  }
}

// xterm's modifier parameter: 1 + shift 1 + alt 2 + ctrl 4 + meta 8.
DosKey Extended(Named key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  const ScanCodes codes = ScanCodesOf(key);
  std::uint8_t code = codes.plain;
  if (bits & 4) {
    code = codes.ctrl;
  } else if (bits & (2 | 8)) {
    code = codes.alt;
  } else if (bits & 1) {
    code = codes.shift;
  }
  return DosKey{0, code};
}

Named FunctionKey(int index) { return static_cast<Named>(static_cast<int>(Named::kF1) + index); }

struct Step {
  // kOverlong: a sequence too long for a key, dropped up to its end.
  enum Kind { kKey, kNothing, kNeedMore, kOverlong } kind;
  std::size_t length = 0;  // bytes consumed (kKey, kNothing)
  DosKey key{};
};

Step KeyStep(std::size_t length, DosKey key) { return {Step::kKey, length, key}; }
Step NothingStep(std::size_t length) { return {Step::kNothing, length, {}}; }
Step NeedMore() { return {Step::kNeedMore, 0, {}}; }
Step Overlong(std::size_t length) { return {Step::kOverlong, length, {}}; }

bool IsFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterByte(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers of "1;5"; nullopt when the parameters hold anything else (private
// forms such as "?1" or "<0", sub-parameters), which no key here uses.
std::optional<std::vector<int>> Numbers(std::string_view parameters) {
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (char c : parameters) {
    if (IsDigit(c)) {
      value = value * 10 + (c - '0');
      if (value > 9999) return std::nullopt;
      any = true;
    } else if (c == ';') {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    } else {
      return std::nullopt;
    }
  }
  if (any || !numbers.empty()) numbers.push_back(any ? value : 0);
  return numbers;
}

std::optional<Named> LetterKey(char final) {
  switch (final) {
    case 'A': return Named::kUp;
    case 'B': return Named::kDown;
    case 'C': return Named::kRight;
    case 'D': return Named::kLeft;
    case 'H': return Named::kHome;
    case 'F': return Named::kEnd;
    case 'P': return Named::kF1;
    case 'Q': return Named::kF2;
    case 'R': return Named::kF3;
    case 'S': return Named::kF4;
    default: return std::nullopt;
  }
}

// The vt220 numbers of ESC [ n ~ (and rxvt's ^ $ @ forms).
std::optional<Named> TildeKey(int number) {
  switch (number) {
    case 1: case 7: return Named::kHome;
    case 2: return Named::kInsert;
    case 3: return Named::kDelete;
    case 4: case 8: return Named::kEnd;
    case 5: return Named::kPageUp;
    case 6: return Named::kPageDown;
    case 23: return Named::kF11;
    case 24: return Named::kF12;
    default: break;
  }
  if (number >= 11 && number <= 15) return FunctionKey(number - 11);
  if (number >= 17 && number <= 21) return FunctionKey(number - 17 + 5);
  return std::nullopt;
}

// rxvt's lower-case arrow finals: shifted after CSI, with Ctrl after SS3.
std::optional<Named> RxvtArrow(char final) {
  switch (final) {
    case 'a': return Named::kUp;
    case 'b': return Named::kDown;
    case 'c': return Named::kRight;
    case 'd': return Named::kLeft;
    default: return std::nullopt;
  }
}

constexpr int kShift = 2;
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

Step DecodeCsi(std::string_view parameters, char final, std::size_t length) {
  const std::optional<std::vector<int>> numbers = Numbers(parameters);
  if (!numbers) return NothingStep(length);
  const int first = numbers->empty() ? 0 : (*numbers)[0];
  const int modifier = numbers->size() >= 2 ? (*numbers)[1] : 1;
  if (final == 'Z') return KeyStep(length, DosKey{0, 15});  // Shift+Tab
  if (std::optional<Named> key = LetterKey(final)) {
    // Older terminals send the modifier alone: ESC [ 5 D.
    const int letterModifier = numbers->size() == 1 ? first : modifier;
    return KeyStep(length, Extended(*key, letterModifier));
  }
  if (std::optional<Named> key = RxvtArrow(final)) return KeyStep(length, Extended(*key, kShift));
  int tildeModifier = 0;
  switch (final) {
    case '~': tildeModifier = modifier; break;
    case '^': tildeModifier = kCtrl; break;
    case '@': tildeModifier = kCtrlShift; break;
    case '$': tildeModifier = kShift; break;
    default: return NothingStep(length);
  }
  // Two numbers before ~ other than a modifier (e.g. 27;5;13~) are no key of ours.
  if (final == '~' && numbers->size() > 2) return NothingStep(length);
  if (std::optional<Named> key = TildeKey(first)) return KeyStep(length, Extended(*key, tildeModifier));
  return NothingStep(length);
}

// s starts with ESC [.
Step ParseCsi(std::string_view s) {
  if (s.size() < 3) return NeedMore();
  if (s[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (s.size() < 4) return NeedMore();
    const char final = s[3];
    if (final >= 'A' && final <= 'E') return KeyStep(4, Extended(FunctionKey(final - 'A'), 1));
    return NothingStep(IsFinalByte(static_cast<unsigned char>(final)) ? 4 : 3);
  }
  for (std::size_t i = 2; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (i >= kLongestSequence) return Overlong(i);
    // rxvt ends Shift+Insert and its kin with $, which is otherwise an intermediate byte.
    const bool rxvtShiftFinal = b == '$' && IsDigit(s[i - 1]);
    if (IsFinalByte(b) || rxvtShiftFinal) return DecodeCsi(s.substr(2, i - 2), s[i], i + 1);
    // A byte that cannot be part of a sequence breaks it off; it is read anew.
    if (!IsParameterByte(b)) return NothingStep(i);
  }
  return NeedMore();
}

std::optional<char> KeypadCharacter(char final) {
  if (final >= 'p' && final <= 'y') return static_cast<char>('0' + (final - 'p'));
  switch (final) {
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    case 'M': return '\r';
    default: return std::nullopt;
  }
}

// s starts with ESC O.
Step ParseSs3(std::string_view s) {
  std::size_t i = 2;
  // Some terminals put a modifier between O and the final: ESC O 5 D.
  while (i < s.size() && (IsDigit(s[i]) || s[i] == ';')) {
    if (++i >= kLongestSequence) return Overlong(i);
  }
  if (i >= s.size()) return NeedMore();
  const char final = s[i];
  const std::size_t length = i + 1;
  if (!IsFinalByte(static_cast<unsigned char>(final))) return NothingStep(i);
  const std::optional<std::vector<int>> numbers = Numbers(s.substr(2, i - 2));
  const int modifier = numbers && !numbers->empty() ? numbers->back() : 1;
  if (std::optional<Named> key = LetterKey(final)) return KeyStep(length, Extended(*key, modifier));
  if (std::optional<Named> key = RxvtArrow(final)) return KeyStep(length, Extended(*key, kCtrl));
  if (std::optional<char> c = KeypadCharacter(final)) {
    return KeyStep(length, DosKey{static_cast<std::uint8_t>(*c), 0});
  }
  return NothingStep(length);
}

// The enhanced keyboard's scan codes of Alt with the keys of the main block,
// by the character the key gives (with or without Shift: Alt+Shift+1 is
// Alt+1). Letters are their keys' scan codes, the digit row 120..131.
std::uint8_t AltScanCode(unsigned char c) {
  static constexpr std::string_view kLetterKeys[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kFirstScanCode[] = {16, 30, 44};
  const auto lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (int row = 0; row < 3; ++row) {
    const std::size_t at = kLetterKeys[row].find(lower);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(kFirstScanCode[row] + at);
  }
  // The digit row and the punctuation keys, plain and shifted (US layout).
  static constexpr std::string_view kPlain = "1234567890-=[];'`\\,./";
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";
  static constexpr std::uint8_t kCodes[] = {120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
                                            131, 26,  27,  39,  40,  41,  43,  51,  52,  53};
  static_assert(kPlain.size() == std::size(kCodes) && kShifted.size() == std::size(kCodes));
  std::size_t at = kPlain.find(static_cast<char>(c));
  if (at == std::string_view::npos) at = kShifted.find(static_cast<char>(c));
  return at == std::string_view::npos ? 0 : kCodes[at];
}

// Alt with the key of the byte after an Esc, when that is a key DOS knows
// with Alt.
std::optional<DosKey> AltKey(unsigned char c, char eraseByte) {
  if (c == ' ') return DosKey{' ', 0};  // the BIOS gives Alt+Space as a blank
  if (c == '\r') return DosKey{0, 28};
  if (c == '\t') return DosKey{0, 165};
  if (c == static_cast<unsigned char>(eraseByte)) return DosKey{0, 14};  // Alt+Backspace
  if (const std::uint8_t code = AltScanCode(c); code != 0) return DosKey{0, code};
  return std::nullopt;
}

Step ParseEscape(std::string_view s, char eraseByte) {
  if (s.size() < 2) return NeedMore();
  if (s[1] == '[') return ParseCsi(s);
  if (s[1] == 'O') return ParseSs3(s);
  // Esc at once followed by a key's byte is Alt with that key.
  if (std::optional<DosKey> alt = AltKey(static_cast<unsigned char>(s[1]), eraseByte)) {
    return KeyStep(2, *alt);
  }
  // Esc typed ahead of another key: the Esc key, and the next byte is read anew.
  return KeyStep(1, DosKey{27, 0});
}

// A typed character of the upper half, or the house (U+2302, code 127): the
// glyphs of the control codes (a typed smiley) are no keys.
Step CharacterStep(std::size_t length, char32_t codePoint) {
  const int byte = UnicodeToCp437(codePoint);
  if (byte < 127) return NothingStep(length);
  return KeyStep(length, DosKey{static_cast<std::uint8_t>(byte), 0});
}

Step ParseUtf8(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t extra = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return NothingStep(1);
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (k >= s.size()) return NeedMore();
    const auto next = static_cast<unsigned char>(s[k]);
    if ((next & 0xC0) != 0x80) return NothingStep(k);
    cp = (cp << 6) | (next & 0x3F);
  }
  const std::size_t length = extra + 1;
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return NothingStep(length);
  return CharacterStep(length, cp);
}

// A Latin-1 byte of the upper half.
Step ParseLatin1(std::string_view s) {
  return CharacterStep(1, static_cast<unsigned char>(s[0]));
}

Step ParseAt(std::string_view s, const KeyDecoderState& state) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == 0x1B) return ParseEscape(s, state.eraseByte);
  if (b >= 0x80) {
    switch (state.charset) {
      case Charset::kUtf8: return ParseUtf8(s);
      case Charset::kLatin1: return ParseLatin1(s);
      case Charset::kAscii: return NothingStep(1);
    }
  }
  if (b == 8 || b == 127) {
    const bool backspace = static_cast<char>(b) == state.eraseByte;
    return KeyStep(1, DosKey{backspace ? std::uint8_t{8} : std::uint8_t{127}, 0});
  }
  if (b == 0) return NothingStep(1);  // Ctrl+Space: no DOS character
  // Ctrl+letters 1..26 and 28..31, printable characters. The tty gives Enter
  // as CR (13) in raw mode; LF is Ctrl+J (or Ctrl+Enter), code 10 as on DOS.
  return KeyStep(1, DosKey{b, 0});
}

}  // namespace

std::vector<DosKey> DecodeTerminalBytes(KeyDecoderState& state, std::string_view bytes) {
  state.pending.append(bytes);
  std::vector<DosKey> keys;
  std::size_t at = 0;
  while (at < state.pending.size()) {
    if (state.droppingSequence) {
      // The rest of an overlong sequence, up to and with its final byte.
      const auto b = static_cast<unsigned char>(state.pending[at]);
      if (IsParameterByte(b) || IsFinalByte(b)) ++at;
      if (!IsParameterByte(b)) state.droppingSequence = false;
      continue;
    }
    const std::size_t report = TakeTerminalReport(state.reports, std::string_view(state.pending).substr(at));
    if (report == kNeedMore) break;
    if (report > 0) {
      at += report;
      continue;
    }
    const Step step = ParseAt(std::string_view(state.pending).substr(at), state);
    if (step.kind == Step::kNeedMore) break;
    if (step.kind == Step::kKey) keys.push_back(step.key);
    if (step.kind == Step::kOverlong) state.droppingSequence = true;
    at += step.length;
  }
  state.pending.erase(0, at);
  return keys;
}

void ClearPendingKey(KeyDecoderState& state) {
  state.pending.clear();
  state.droppingSequence = false;
  state.reports.inPaste = false;
  state.reports.pasteEndMatched = 0;
}

std::vector<DosKey> FinishPendingKey(KeyDecoderState& state) {
  std::vector<DosKey> keys;
  if (state.pending == std::string_view("\x1b", 1)) keys.push_back(DosKey{27, 0});
  // The starts of the sequences, alone, are Alt with [ and with O.
  if (state.pending == "\x1b[") keys.push_back(DosKey{0, 26});
  if (state.pending == "\x1bO") keys.push_back(DosKey{0, 24});
  // Inside a paste the rest of it is still on its way.
  const TerminalReports reports = state.reports;
  ClearPendingKey(state);
  state.reports = reports;
  return keys;
}

}  // namespace qel
