// How the packer shows a name on a terminal: a path the vendor typed, a file
// of a plus edition, a record or entry name read from a file anyone may have
// made. A terminal obeys what it receives (ESC ] retitles the window, ESC [2J
// clears it, a lone byte 0x9B starts a sequence on some), so no byte of a
// name reaches it as a control: control characters (C0, DEL, and C1 as
// UTF-8), bytes that are not UTF-8, and the Unicode characters that reorder
// or hide text are shown as \xNN (a byte) or \uXXXX (a character), visibly.
// Every subcommand prints names through these, and the dry run its screen
// (through ReadUtf8 and IsPrintable).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::pack {

// The UTF-8 character at the start of bytes: its code point and length.
// Overlong forms, surrogates and code points beyond Unicode are invalid.
struct Utf8Character {
  enum class Kind { kCharacter, kInvalid, kCutShort } kind = Kind::kInvalid;
  char32_t codePoint = 0;
  std::size_t length = 1;  // bytes taken: the character's, or 1 for an invalid byte
};
Utf8Character ReadUtf8(std::string_view bytes);

// A character a terminal shows as a glyph of its own, moving nothing else:
// no C0 or C1 control, DEL, noncharacter, nor one of the characters that
// change the order or the visibility of what follows them (zero-width ones,
// line and paragraph separators, bidirectional marks, embeddings, overrides
// and isolates, the byte order mark, the tag characters).
bool IsPrintable(char32_t codePoint);

// What happens to characters beyond ASCII: kept as UTF-8 (the host's names,
// "café.txt"), or every byte of them shown as \xNN (names whose bytes matter,
// such as code page 437 record names as they lie in a file).
enum class BeyondAscii { kKept, kEscaped };

// The name as it may stand on a terminal; cut after maxBytes of the name with
// "..." (bytes that are not a name at all can fill a field: a message needs
// only enough of them to be recognised).
std::string ShownName(std::string_view name, BeyondAscii beyondAscii = BeyondAscii::kKept,
                      std::size_t maxBytes = std::string_view::npos);

// The name in double quotes, as messages name a file: "plus/qel.mgm".
std::string QuotedName(std::string_view name);

// A message of one or more lines, each shown as a name is, the line breaks
// kept: the last guard before standard output or error, for text that holds
// names from anywhere.
std::string ShownMessage(std::string_view message);

}  // namespace qel::pack
