/*
 * Feeds terminal bytes to the key decoder and compares the DOS keys that come out. A table of
 * inputs runs twice: whole, and cut into separate reads, which must make no difference.
 * KeyDecoderState carries an unfinished sequence from one DecodeTerminalBytes call to the next,
 * and FinishPendingKey settles it when nothing more has come. The tests at the end look at that
 * pending state step by step and at decoding without UTF-8.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "platform/dos_keys.h"

namespace qel {

// Lets GoogleTest print keys in failure messages. It finds the function through the namespace of
// DosKey, so it has to stand in qel itself and not in the unnamed namespace below. The conversion
// to int shows codes as numbers rather than as raw characters.
void PrintTo(const DosKey& key, std::ostream* out) {
  *out << '{' << int{key.character} << ", " << int{key.scanCode} << '}';
}

namespace {

// A key has either a character or a scan code, and the other field is 0. The casts bring codes
// above 127 into the unsigned byte.
DosKey Ch(int character) { return DosKey{static_cast<std::uint8_t>(character), 0}; }
DosKey Ext(int scanCode) { return DosKey{0, static_cast<std::uint8_t>(scanCode)}; }

// These stand ahead of kCases because variables at namespace scope in one file are initialised in
// order, and the table copies them.
const DosKey kEsc = Ch(27);
const DosKey kUp = Ext(scan::kUp), kDown = Ext(scan::kDown), kLeft = Ext(scan::kLeft),
             kRight = Ext(scan::kRight), kHome = Ext(scan::kHome), kEnd = Ext(scan::kEnd),
             kInsert = Ext(scan::kInsert), kDelete = Ext(scan::kDelete),
             kPageUp = Ext(scan::kPageUp), kPageDown = Ext(scan::kPageDown),
             kCtrlLeft = Ext(scan::kCtrlLeft), kCtrlRight = Ext(scan::kCtrlRight);
// Holds for n from 1 to 10, whose codes are consecutive. F11 and F12 lie elsewhere, so the table
// gives them as 133 and 134.
DosKey F(int n) { return Ext(scan::kF1 + n - 1); }

struct DecoderCase {
  const char* name;
  std::string bytes;
  std::vector<DosKey> keys;  // after the bytes and a wait in which nothing followed
};

// Plays one complete input including the silence after it: what is still pending is settled last,
// so its keys come behind those already decoded.
std::vector<DosKey> DecodeAll(KeyDecoderState& state, std::string_view bytes) {
  std::vector<DosKey> keys = DecodeTerminalBytes(state, bytes);
  for (const DosKey& key : FinishPendingKey(state)) keys.push_back(key);
  return keys;
}

// An empty key list means that the input must be swallowed without a key. Ctrl+Space is built as
// std::string(1, '\0') because a literal would end at its zero byte. Some literals are split so
// that a hex escape does not take in the next letter: "\x80" "a" would otherwise be read as one
// escape. In the broken UTF-8 case \xc3 lacks its second byte, yet the parenthesis after it must
// still arrive as a key. A sequence broken off by a carriage return likewise loses its own bytes
// but keeps the Enter.
const std::vector<DecoderCase> kCases = {
    {"printable ASCII", "aZ 7~", {Ch('a'), Ch('Z'), Ch(' '), Ch('7'), Ch('~')}},
    {"Enter from CR and from LF", "\r\n", {Ch(13), Ch(13)}},
    {"Tab", "\t", {Ch(9)}},
    {"Backspace from BS and from DEL", "\x08\x7f", {Ch(8), Ch(8)}},
    {"Ctrl+letters are their codes, Ctrl+C and Ctrl+Z included", "\x01\x03\x11\x13\x1a",
     {Ch(1), Ch(3), Ch(17), Ch(19), Ch(26)}},
    {"Ctrl+backslash", "\x1c", {Ch(28)}},
    {"Ctrl+Space has no DOS character", std::string(1, '\0'), {}},
    {"a lone Esc", "\x1b", {kEsc}},
    {"Esc typed ahead of a letter", "\x1bx", {kEsc, Ch('x')}},
    {"Esc typed twice", "\x1b\x1b", {kEsc, kEsc}},
    {"Esc typed ahead of a UTF-8 letter", "\x1b\xc3\xa4", {kEsc, Ch(0x84)}},
    {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {kUp, kDown, kLeft, kRight}},
    {"application-cursor arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {kUp, kDown, kLeft, kRight}},
    {"xterm Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", {kHome, kEnd, kHome, kEnd}},
    {"vt220 editing keys (also tmux and the Linux console)", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
     {kHome, kInsert, kDelete, kEnd, kPageUp, kPageDown}},
    {"rxvt Home and End", "\x1b[7~\x1b[8~", {kHome, kEnd}},
    {"xterm Ctrl+arrows", "\x1b[1;5D\x1b[1;5C", {kCtrlLeft, kCtrlRight}},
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
    {"characters without a code page 437 byte are ignored", "\xe2\x82\xac" "x\xf0\x9f\x98\x80",
     {Ch('x')}},
    {"the glyphs of control codes are not typed as them", "\xe2\x98\xba\xe2\x8c\x82", {}},
    {"broken UTF-8 is dropped and what follows is read", "\xff\x80" "a\xc3(\xe0\x80\xaf",
     {Ch('a'), Ch('(')}},
    {"unknown sequences are consumed whole, never typed",
     "\x1b[?1;2c\x1b[200~\x1b[99~\x1b[1;5X\x1b[27;5;13~\x1b[<0;3;4M\x1bOZ\x1b[[Z" "a",
     {Ch('a')}},
    {"a sequence broken off by a control byte", "\x1b[1\r", {Ch(13)}},
    {"a sequence too long to be a key is dropped to its end", "\x1b[" + std::string(40, '1') + "~z",
     {Ch('z')}},
};

class KeyDecoderTable : public testing::TestWithParam<DecoderCase> {};

TEST_P(KeyDecoderTable, DecodesWholeInput) {
  KeyDecoderState state;
  EXPECT_EQ(DecodeAll(state, GetParam().bytes), GetParam().keys);
  // A leftover here would be joined to the next key typed.
  EXPECT_FALSE(HasPendingKey(state));
}

// A key's bytes may come in several reads: the keys must be the same however
// the input is cut.
TEST_P(KeyDecoderTable, DecodesInputCutAnywhere) {
  const std::string& bytes = GetParam().bytes;
  // Both parts are non-empty, so "\x1b[A" is cut after bytes 1 and 2. An input of a single byte
  // skips this loop and is covered by the one below.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    KeyDecoderState state;
    // The first part is not finished with FinishPendingKey: that would mean the wait had run out,
    // and a cut right after Esc would yield an Esc key.
    std::vector<DosKey> keys = DecodeTerminalBytes(state, std::string_view(bytes).substr(0, cut));
    for (const DosKey& key : DecodeAll(state, std::string_view(bytes).substr(cut))) keys.push_back(key);
    EXPECT_EQ(keys, GetParam().keys) << "cut after byte " << cut;
  }
  KeyDecoderState state;
  std::vector<DosKey> keys;
  for (char byte : bytes) {
    // The view covers the loop variable, which the next round overwrites, so an unfinished
    // sequence has to survive in the state and not in the caller's buffer.
    for (const DosKey& key : DecodeTerminalBytes(state, std::string_view(&byte, 1))) keys.push_back(key);
  }
  for (const DosKey& key : FinishPendingKey(state)) keys.push_back(key);
  EXPECT_EQ(keys, GetParam().keys) << "one byte a read";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DecoderCase>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs them to be distinct. "Shift+Tab" becomes ShiftTab, so two
                             // cases must differ in more than punctuation or spaces.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST(KeyDecoderTest, AnUnfinishedSequenceWaitsForItsEnd) {
  KeyDecoderState state;
  // The one key is the letter ahead of the sequence; the rest waits until D completes it as
  // Ctrl+Left.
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
  // Finishing has used up the Esc, so a second call must not deliver it again.
  EXPECT_TRUE(FinishPendingKey(state).empty());
}

TEST(KeyDecoderTest, TheStartOfAnotherSequenceIsDroppedWhenNothingFollows) {
  KeyDecoderState state;
  EXPECT_TRUE(DecodeTerminalBytes(state, "\x1b[1;").empty());
  EXPECT_TRUE(FinishPendingKey(state).empty());
  // A q that still belonged to the dropped sequence would be taken as its final byte and lost, so
  // getting it as a letter shows that the state was cleared.
  EXPECT_EQ(DecodeTerminalBytes(state, "q"), std::vector<DosKey>{Ch('q')});
}

TEST(KeyDecoderTest, WithoutUtf8BytesOfTheUpperHalfAreIgnored) {
  KeyDecoderState state;
  state.utf8 = false;
  // In UTF-8 the last byte, \xe4, would begin a three-byte character and leave the decoder
  // waiting. Here it is dropped at once, so nothing may be pending.
  EXPECT_EQ(DecodeTerminalBytes(state, "\xc3\xa4" "b\xe4"), std::vector<DosKey>{Ch('b')});
  EXPECT_FALSE(HasPendingKey(state));
}

}  // namespace
}  // namespace qel
