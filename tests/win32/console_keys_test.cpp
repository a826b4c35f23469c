// Windows console key events as DOS keys.
#include "platform/terminal/win32/console_keys.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qel::windows_console {
namespace {

// Rows fill the event in order: press or release, virtual-key code, scan code, UTF-16 character,
// modifier bits. A sixth value, where given, is the repeat count.
struct KeyCase {
  const char* what;
  ConsoleKeyEvent event;
  // A DosKey pairs a character with a scan code that counts when the character is 0, so F1 is {0,
  // 59}; nullopt means the event yields no key at all.
  std::optional<DosKey> expected;
};

// Modifiers shift the scan code: F1's 59 becomes 84 with Shift, 94 with Ctrl and 104 with Alt. The
// cursor keys follow no fixed step: Ctrl turns 75 into 115 but 77 into 116. AltGr arrives as right
// Alt plus left Ctrl, so its character must win over both modifiers.
const KeyCase kCases[] = {
    {"q", {true, 'Q', 16, u'q', 0}, DosKey{'q', 0}},
    {"Enter", {true, 0x0D, 28, u'\r', 0}, DosKey{13, 0}},
    {"Esc", {true, 0x1B, 1, 0x1B, 0}, DosKey{27, 0}},
    {"Esc without a character (Wine)", {true, 0x1B, 1, 0, 0}, DosKey{27, 0}},
    {"Esc without a character or scan code", {true, 0x1B, 0, 0, 0}, DosKey{27, 0}},
    {"Ctrl+C types character 3", {true, 'C', 46, 3, kLeftCtrl}, DosKey{3, 0}},
    {"a code page 437 letter", {true, 0xDE, 40, u'\u00e4', 0}, DosKey{0x84, 0}},
    {"a character code page 437 lacks", {true, 'E', 18, u'\u20ac', kRightAlt | kLeftCtrl}, std::nullopt},
    {"a release", {false, 'Q', 16, u'q', 0}, std::nullopt},
    {"Shift alone", {true, 0x10, 42, 0, kShift}, std::nullopt},
    {"Ctrl+Break", {true, 0x03, 70, 0, kLeftCtrl}, std::nullopt},
    {"F1", {true, 0x70, 59, 0, 0}, DosKey{0, 59}},
    {"F10", {true, 0x79, 68, 0, 0}, DosKey{0, 68}},
    {"Shift+F1", {true, 0x70, 59, 0, kShift}, DosKey{0, 84}},
    {"Ctrl+F1", {true, 0x70, 59, 0, kLeftCtrl}, DosKey{0, 94}},
    {"Alt+F1", {true, 0x70, 59, 0, kLeftAlt}, DosKey{0, 104}},
    {"F11", {true, 0x7A, 87, 0, 0}, DosKey{0, 133}},
    {"F12", {true, 0x7B, 88, 0, 0}, DosKey{0, 134}},
    {"grey Left", {true, 0x25, 75, 0, kEnhancedKey}, DosKey{0, 75}},
    {"pad Home without NumLock", {true, 0x24, 71, 0, 0}, DosKey{0, 71}},
    {"pad 7 with NumLock types a digit", {true, 0x67, 71, u'7', 0}, DosKey{'7', 0}},
    {"grey Delete", {true, 0x2E, 83, 0, kEnhancedKey}, DosKey{0, 83}},
    {"Ctrl+Left", {true, 0x25, 75, 0, kEnhancedKey | kLeftCtrl}, DosKey{0, 115}},
    {"Ctrl+Right", {true, 0x27, 77, 0, kEnhancedKey | kRightCtrl}, DosKey{0, 116}},
    {"Ctrl+Home", {true, 0x24, 71, 0, kEnhancedKey | kLeftCtrl}, DosKey{0, 119}},
    {"Alt+X", {true, 'X', 45, u'x', kLeftAlt}, DosKey{0, 45}},
    {"Alt+1", {true, '1', 2, u'1', kLeftAlt}, DosKey{0, 120}},
    {"AltGr types its character", {true, 'Q', 16, u'@', kRightAlt | kLeftCtrl}, DosKey{'@', 0}},
};

TEST(ConsoleKeys, EventsBecomeTheKeysTheBiosReports) {
  for (const KeyCase& c : kCases) {
    EXPECT_EQ(DosKeyOfConsoleKey(c.event), c.expected) << c.what;
  }
}

// The records a console makes of text: a press and a release a character.
std::vector<ConsoleKeyEvent> Typed(std::u16string_view text) {
  std::vector<ConsoleKeyEvent> events;
  for (const char16_t c : text) {
    // Letters have their capital's code as virtual key: 'w' (119) gives 87, 'W'. Enter's code
    // equals its character, 13.
    const auto upper = static_cast<std::uint16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
    events.push_back({true, upper, 0, c, 0});
    // The release repeats the character, so four characters make eight events and only the presses
    // may count as text.
    events.push_back({false, upper, 0, c, 0});
  }
  return events;
}

// Character 0 is what sets this press apart from text: four in one read stay four keys, while four
// typed characters are a paste.
const ConsoleKeyEvent kDown{true, 0x28, 80, 0, kEnhancedKey};

struct ReadCase {
  const char* what;
  std::vector<ConsoleKeyEvent> events;
  // True when an earlier read ended inside a paste; even a lone "w" is then swallowed.
  bool continuesPaste;
  std::vector<DosKey> keys;
  // Counts pastes that begin in this read, so a continued one adds 0.
  int pastes;
};

TEST(ConsoleKeys, APasteIsOneRefusedKeyAndTypingStaysKeys) {
  const ReadCase cases[] = {
      {"a key", Typed(u"1"), false, {{'1', 0}}, 0},
      {"two keys typed close together", Typed(u"y\r"), false, {{'y', 0}, {13, 0}}, 0},
      {"a pasted choice and answer", Typed(u"1\ry\r"), false, {}, 1},
      {"a pasted line", Typed(u"upgrade now"), false, {}, 1},
      {"the rest of a long paste", Typed(u"w"), true, {}, 0},
      {"releases after a paste", {{false, 'W', 17, u'w', 0}}, true, {}, 0},
      {"a held key, repeated by the console", {{true, 'Q', 16, u'q', 0, 3}}, false, {{'q', 0}, {'q', 0}, {'q', 0}}, 0},
      {"cursor keys type no characters", {kDown, kDown, kDown, kDown}, false,
       {{0, 80}, {0, 80}, {0, 80}, {0, 80}}, 0},
  };
  for (const ReadCase& c : cases) {
    const ConsoleRead read = KeysOfConsoleRead(c.events, c.continuesPaste);
    EXPECT_EQ(read.keys, c.keys) << c.what;
    EXPECT_EQ(read.pastes, c.pastes) << c.what;
  }
}

}  // namespace
}  // namespace qel::windows_console
