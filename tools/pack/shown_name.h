// How the packer shows a name on a terminal: a path the vendor typed, a file
// of a plus edition, a record or entry name read from a file anyone may have
// made. A terminal obeys what it receives (ESC ] retitles the window, ESC [2J
// clears it, a lone byte 0x9B starts a sequence on some), so no byte of a
// name reaches it as a control: control characters (C0, DEL, and C1 as
// UTF-8), bytes that are not UTF-8, and the Unicode characters that reorder
// or hide text are shown as \xNN (a byte) or \uXXXX (a character), visibly.
// Every subcommand prints names through these, and the dry run its screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::pack {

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
