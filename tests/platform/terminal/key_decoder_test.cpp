/*
 * Feeds byte strings, as a terminal sends them, to the decoder and compares the result with the
 * expected DOS keys, each a pair of character and scan code. A table of cases runs twice: once as
 * one read, and once cut into pieces that share a KeyDecoderState, where bytes of an unfinished
 * key are carried from call to call. FinishPendingKey stands for the wait in which nothing more
 * arrives, so it must come after the last read of a key and not between its pieces. The single
 * tests after the table look at that state directly: held-back bytes, paste and mode reports, the
 * erase byte and the character set.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>

#include "platform/console/dos_keys.h"

namespace qel {

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in namespace qel and
// outside the unnamed namespace below. Widening to int makes failures show codes as numbers, such
// as {0, 120}, where an 8-bit field would print as a raw character.
void PrintTo(const DosKey& key, std::ostream* out) {
  *out << '{' << int{key.character} << ", " << int{key.scanCode} << '}';
}

namespace {

// A key with a character has scan code 0. The parameter is an int so that codes above 127, such as
// 0x84, can be written without a narrowing error; the cast brings them to a byte.
DosKey Ch(int character) { return DosKey{static_cast<std::uint8_t>(character), 0}; }
// Character 0 marks an extended key, and the scan code then tells which one it is.
DosKey Ext(int scanCode) { return DosKey{0, static_cast<std::uint8_t>(scanCode)}; }

const DosKey kEsc = Ch(27);
const DosKey kUp = Ext(scan::kUp), kDown = Ext(scan::kDown), kLeft = Ext(scan::kLeft),
             kRight = Ext(scan::kRight), kHome = Ext(scan::kHome), kEnd = Ext(scan::kEnd),
             kInsert = Ext(scan::kInsert), kDelete = Ext(scan::kDelete),
             kPageUp = Ext(scan::kPageUp), kPageDown = Ext(scan::kPageDown),
             kCtrlLeft = Ext(scan::kCtrlLeft), kCtrlRight = Ext(scan::kCtrlRight);
// Counts on from F1, so F(3) is scan::kF1 + 2. Use it for F1 to F10 only: F11 and F12 do not
// follow on, and the table gives them as 133 and 134.
DosKey F(int n) { return Ext(scan::kF1 + n - 1); }

// One row of the table. The name also becomes the test's name once everything but letters and
// digits is stripped, so two names must not differ in punctuation alone.
struct DecoderCase {
  const char* name;
  // A string made from a literal ends at the first NUL, so a case that holds one has to be built
  // with a length, as the Ctrl+Space case does.
  std::string bytes;
  std::vector<DosKey> keys;  // after the bytes and a wait in which nothing followed
};

// Decodes the bytes as one read and then lets the wait run out, which settles a lone Esc or drops
// an unfinished sequence. The state is the caller's, so that it can be checked afterwards or used
// for further reads.
std::vector<DosKey> DecodeAll(KeyDecoderState& state, std::string_view bytes) {
  std::vector<DosKey> keys = DecodeTerminalBytes(state, bytes);
  for (const DosKey& key : FinishPendingKey(state)) keys.push_back(key);
  return keys;
}

// The same pair as Ext; the separate name only makes the table readable.
DosKey Alt(int scanCode) { return Ext(scanCode); }

// Numbers given to Alt are codes of the key and not of the letter, so Esc a and Esc A both expect
// 30. Some literals are split, as in "\x1b" "a", because a hex escape swallows each hex digit
// after it: unsplit, that would be one escape, 0x1ba, too large for a char. The state is a fresh
// one for each case, and its erase byte is 0x7f, which is why 0x7f expects 8 and 0x08 expects 127.
const std::vector<DecoderCase> kCases = {
    {"printable ASCII", "aZ 7~", {Ch('a'), Ch('Z'), Ch(' '), Ch('7'), Ch('~')}},
    {"Enter is CR, Ctrl+J is LF", "\r\n", {Ch(13), Ch(10)}},
    {"Tab", "\t", {Ch(9)}},
    {"Backspace is the erase character, the other one Ctrl+Backspace", "\x7f\x08", {Ch(8), Ch(127)}},
    {"Ctrl+letters are their codes, Ctrl+C and Ctrl+Z included", "\x01\x03\x11\x13\x1a",
     {Ch(1), Ch(3), Ch(17), Ch(19), Ch(26)}},
    {"Ctrl+backslash", "\x1c", {Ch(28)}},
    {"Ctrl+Space has no DOS character", std::string(1, '\0'), {}},
    {"a lone Esc", "\x1b", {kEsc}},
    {"Esc typed twice", "\x1b\x1b", {kEsc, kEsc}},
    {"Esc typed ahead of a UTF-8 letter", "\x1b\xc3\xa4", {kEsc, Ch(0x84)}},
    {"Esc typed ahead of a control code", "\x1b\x03", {kEsc, Ch(3)}},
    {"Alt+letters by their keys, with or without Shift", "\x1bq\x1bp\x1b" "a\x1bl\x1bz\x1bm\x1bX\x1b" "A",
     {Alt(16), Alt(25), Alt(30), Alt(38), Alt(44), Alt(50), Alt(45), Alt(30)}},
    {"Alt+digits, Alt+minus and Alt+equals", "\x1b" "1\x1b" "9\x1b" "0\x1b-\x1b=",
     {Alt(120), Alt(128), Alt(129), Alt(130), Alt(131)}},
    {"Alt with the digit row shifted is Alt with the digit", "\x1b!\x1b(\x1b)\x1b_\x1b+",
     {Alt(120), Alt(128), Alt(129), Alt(130), Alt(131)}},
    {"Alt with punctuation, plain and shifted",
     "\x1b]\x1b;\x1b'\x1b`\x1b\\\x1b,\x1b.\x1b/\x1b{\x1b:\x1b\"\x1b~\x1b|\x1b<\x1b>\x1b?",
     {Alt(27), Alt(39), Alt(40), Alt(41), Alt(43), Alt(51), Alt(52), Alt(53), Alt(26), Alt(39),
      Alt(40), Alt(41), Alt(43), Alt(51), Alt(52), Alt(53)}},
    {"Alt+[ and Alt+O when nothing follows", "\x1b[", {Alt(26)}},
    {"Alt+O", "\x1bO", {Alt(24)}},
    {"Alt with Enter, Tab and Backspace", "\x1b\r\x1b\t\x1b\x7f", {Alt(28), Alt(165), Alt(14)}},
    {"Alt+Space is a blank", "\x1b ", {Ch(' ')}},
    {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {kUp, kDown, kLeft, kRight}},
    {"application-cursor arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {kUp, kDown, kLeft, kRight}},
    {"xterm Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", {kHome, kEnd, kHome, kEnd}},
    {"vt220 editing keys (also tmux and the Linux console)", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
     {kHome, kInsert, kDelete, kEnd, kPageUp, kPageDown}},
    {"rxvt Home and End", "\x1b[7~\x1b[8~", {kHome, kEnd}},
    {"xterm Ctrl+arrows", "\x1b[1;5D\x1b[1;5C", {kCtrlLeft, kCtrlRight}},
    {"xterm Alt+arrows", "\x1b[1;3A\x1b[1;3D", {Alt(152), Alt(155)}},
    {"older Ctrl+arrows", "\x1b[5D\x1bO5C", {kCtrlLeft, kCtrlRight}},
    {"rxvt Ctrl+arrows", "\x1bOd\x1bOc\x1bOa\x1bOb", {kCtrlLeft, kCtrlRight, Ext(141), Ext(145)}},
    {"rxvt shifted arrows are the arrows", "\x1b[a\x1b[d", {kUp, kLeft}},
    {"Ctrl with Home, End, Page Up, Page Down", "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6^",
     {Ext(119), Ext(117), Ext(132), Ext(118)}},
    {"shifted Insert keeps the key", "\x1b[2;2~\x1b[2$", {kInsert, kInsert}},
    {"F1 to F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F(1), F(2), F(3), F(4)}},
    {"F1 to F4 as vt220 numbers", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {F(1), F(2), F(3), F(4)}},
    {"F1 to F5 on the Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {F(1), F(2), F(3), F(4), F(5)}},
    {"F5 to F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {F(5), F(6), F(7), F(8), F(9), F(10)}},
    {"F11 and F12", "\x1b[23~\x1b[24~", {Ext(133), Ext(134)}},
    {"modified function keys have their own codes", "\x1b[1;2P\x1b[15;5~\x1b[1;3R",
     {Ext(84), Ext(98), Ext(106)}},
    {"Shift+Tab", "\x1b[Z", {Ext(15)}},
    {"keypad in application mode", "\x1bOp\x1bOy\x1bOk\x1bOM", {Ch('0'), Ch('9'), Ch('+'), Ch(13)}},
    {"UTF-8 letters and lines to code page 437", "\xc3\xa4\xc3\x84\xe2\x96\x88\xe2\x95\x94\xc3\x9f",
     {Ch(0x84), Ch(0x8E), Ch(0xDB), Ch(0xC9), Ch(0xE1)}},
    {"the house sign is code 127", "\xe2\x8c\x82", {Ch(127)}},
    {"characters without a code page 437 byte are ignored", "\xe2\x82\xac" "x\xf0\x9f\x98\x80",
     {Ch('x')}},
    {"the glyphs of control codes are not typed as them", "\xe2\x98\xba\xe2\x86\x90", {}},
    {"broken UTF-8 is dropped and what follows is read", "\xff\x80" "a\xc3(\xe0\x80\xaf",
     {Ch('a'), Ch('(')}},
    {"unknown sequences are consumed whole, never typed",
     "\x1b[?1;2c\x1b[99~\x1b[1;5X\x1b[27;5;13~\x1b[<0;3;4M\x1bOZ\x1b[[Z" "a",
     {Ch('a')}},
    {"a paste is no typing", "x\x1b[200~1\ry\r\x1b[20\x1b[201~z", {Ch('x'), Ch('z')}},
    {"a mode report is no key", "\x1b[?1007;1$y\x1b[?2004;0$yq", {Ch('q')}},
    {"a sequence broken off by a control byte", "\x1b[1\r", {Ch(13)}},
    {"a sequence too long to be a key is dropped to its end", "\x1b[" + std::string(40, '1') + "~z",
     {Ch('z')}},
};

// Adds nothing to the base class; it lets both tests below run over the same rows.
class KeyDecoderTable : public testing::TestWithParam<DecoderCase> {};

TEST_P(KeyDecoderTable, DecodesWholeInput) {
  KeyDecoderState state;
  EXPECT_EQ(DecodeAll(state, GetParam().bytes), GetParam().keys);
  // Once the wait is over nothing may be left behind, or it would be joined to the next key typed.
  EXPECT_FALSE(HasPendingKey(state));
}

// A key's bytes may come in several reads: the keys must be the same however
// the input is cut.
TEST_P(KeyDecoderTable, DecodesInputCutAnywhere) {
  // Tries each cut that leaves bytes on both sides: the three bytes of Esc [ A are cut after 1 and
  // after 2. A case of one byte skips the loop and is covered by the byte-by-byte part alone.
  const std::string& bytes = GetParam().bytes;
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    // A new state for each cut, so that a failure at one cut cannot spoil the next.
    KeyDecoderState state;
    // The first piece is decoded without FinishPendingKey. Ending the wait here would turn an Esc
    // at the cut into the Esc key.
    std::vector<DosKey> keys = DecodeTerminalBytes(state, std::string_view(bytes).substr(0, cut));
    for (const DosKey& key : DecodeAll(state, std::string_view(bytes).substr(cut))) keys.push_back(key);
    EXPECT_EQ(keys, GetParam().keys) << "cut after byte " << cut;
  }
  KeyDecoderState state;
  std::vector<DosKey> keys;
  // The view covers just the loop variable, which changes with the next byte, so the decoder has
  // to keep held-back bytes in its state and not a pointer to the input.
  for (char byte : bytes) {
    for (const DosKey& key : DecodeTerminalBytes(state, std::string_view(&byte, 1))) keys.push_back(key);
  }
  for (const DosKey& key : FinishPendingKey(state)) keys.push_back(key);
  EXPECT_EQ(keys, GetParam().keys) << "one byte a read";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DecoderCase>& param) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so "F1 to F4 as SS3" becomes F1toF4asSS3.
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             // std::isalnum is undefined for negative values, which a plain char
                             // can have; hence the cast.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST(KeyDecoderTest, APasteIsCountedOnceAndModeReportsAreKept) {
  KeyDecoderState state;
  // 1137 bytes: 6 for the opening mark, 1120 digits, 5 for the line that would answer questions if
  // it were typed, and 6 for the closing mark.
  const std::string pasted = "\x1b[200~" + std::string(1120, '7') + "\r1\ry\r\x1b[201~";
  // As it arrives, in pieces; an Esc wait running out inside it changes nothing.
  EXPECT_TRUE(DecodeTerminalBytes(state, pasted.substr(0, 600)).empty());
  EXPECT_TRUE(FinishPendingKey(state).empty());
  // Takes bytes 600 to 1133 and leaves the last three, so the closing mark Esc [ 2 0 1 ~ is itself
  // cut in the middle.
  EXPECT_TRUE(DecodeTerminalBytes(state, pasted.substr(600, pasted.size() - 603)).empty());
  // The remaining 01~ ends the paste, and the a right behind it is typing again.
  EXPECT_EQ(DecodeAll(state, pasted.substr(pasted.size() - 3) + "a"), std::vector<DosKey>{Ch('a')});
  EXPECT_EQ(state.reports.pastes, 1);
  EXPECT_FALSE(state.reports.inPaste);
  EXPECT_TRUE(DecodeAll(state, "\x1b[?1007;1$y\x1b[?1036;2$y\x1b[?2004;0$y").empty());
  // Maps each mode to the state reported for it. A state of 0 is stored as well, so it can be told
  // apart from a mode that had no report.
  EXPECT_EQ(state.reports.modeReports, (std::map<int, int>{{1007, 1}, {1036, 2}, {2004, 0}}));
  // The attributes answer ends the start's wait, also when it comes in two
  // reads; one that is not an answer (no number) does not.
  EXPECT_TRUE(DecodeAll(state, "\x1b[?c").empty());
  EXPECT_FALSE(state.reports.attributesAnswered);
  // Not DecodeAll: ending the wait here would drop the half answer, and the rest would be read as
  // typed characters.
  EXPECT_TRUE(DecodeTerminalBytes(state, "\x1b[?62;1;2;6").empty());
  EXPECT_TRUE(DecodeAll(state, ";22c").empty());
  EXPECT_TRUE(state.reports.attributesAnswered);
  // The numbers of the attributes answer are not taken for modes, so the three reports from before
  // are still the whole map.
  EXPECT_EQ(state.reports.modeReports.size(), 3u);
}

TEST(KeyDecoderTest, AnUnfinishedSequenceWaitsForItsEnd) {
  KeyDecoderState state;
  // The a comes out at once, while Esc [ 1 ; 5 behind it is held back: a key is not delayed by an
  // unfinished one after it.
  EXPECT_TRUE(DecodeTerminalBytes(state, "a\x1b[1;5").size() == 1);
  EXPECT_TRUE(HasPendingKey(state));
  EXPECT_EQ(DecodeTerminalBytes(state, "D"), std::vector<DosKey>{kCtrlLeft});
  EXPECT_FALSE(HasPendingKey(state));
}

TEST(KeyDecoderTest, AnEscIsNoKeyUntilTheWaitForMoreHasEnded) {
  KeyDecoderState state;
  EXPECT_TRUE(DecodeTerminalBytes(state, "\x1b").empty());
  EXPECT_TRUE(HasPendingKey(state));
  EXPECT_EQ(FinishPendingKey(state), std::vector<DosKey>{kEsc});
  EXPECT_FALSE(HasPendingKey(state));
  // The Esc was handed out by the call before, so a second end of the wait must not give it again.
  EXPECT_TRUE(FinishPendingKey(state).empty());
}

TEST(KeyDecoderTest, TheStartOfAnotherSequenceIsDroppedWhenNothingFollows) {
  KeyDecoderState state;
  EXPECT_TRUE(DecodeTerminalBytes(state, "\x1b[1;").empty());
  // Unlike a lone Esc or Esc [, which end as keys, a sequence that already has parameters yields
  // nothing when it is given up.
  EXPECT_TRUE(FinishPendingKey(state).empty());
  // Shows that the dropped bytes are really gone: had they been kept, q would have ended the
  // sequence and been lost with it.
  EXPECT_EQ(DecodeTerminalBytes(state, "q"), std::vector<DosKey>{Ch('q')});
}

TEST(KeyDecoderTest, WhereBackspaceSendsBsDelIsCtrlBackspace) {
  KeyDecoderState state;
  // Swaps the two bytes: 0x08 now gives 8 and 0x7f gives 127. Alt follows the erase byte too, so
  // Esc 0x08 gives scan code 14, as Esc 0x7f does in the table.
  state.eraseByte = '\b';
  EXPECT_EQ(DecodeAll(state, "\x08\x7f\x1b\x08"), (std::vector<DosKey>{Ch(8), Ch(127), Ext(14)}));
}

TEST(KeyDecoderTest, UpperHalfBytesAreLatin1OrIgnored) {
  KeyDecoderState latin1;
  latin1.charset = Charset::kLatin1;
  // a-umlaut, U-umlaut, sharp s, a C1 control and a byte code page 437 lacks (the currency sign).
  EXPECT_EQ(DecodeAll(latin1, "\xe4\xdc\xdf\x85\xa4" "b"),
            (std::vector<DosKey>{Ch(0x84), Ch(0x9A), Ch(0xE1), Ch('b')}));
  KeyDecoderState ascii;
  ascii.charset = Charset::kAscii;
  // In the ASCII set the first two bytes are not joined to an a-umlaut, and the last one does not
  // start a longer character; each is ignored by itself.
  EXPECT_EQ(DecodeAll(ascii, "\xc3\xa4" "b\xe4"), std::vector<DosKey>{Ch('b')});
  EXPECT_FALSE(HasPendingKey(ascii));
}

}  // namespace
}  // namespace qel
