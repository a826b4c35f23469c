// The console over the screen image, with the DOS BASIC print rules: a text
// that does not fit the rest of the line but fits a line starts on the next
// line; filling the last cell of row 25 scrolls only when more text follows.
// Bytes below 32 are shown as their code page 437 glyphs, never interpreted.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console/screen.h"

namespace qel {

void SetColour(int foreground, int background);  // fg 0..31, bg 0..7; else error 5
void SetForeground(int foreground);
int CurrentForeground();
int CurrentBackground();

void ClearScreen();  // blanks in the current colours, cursor to 1,1
void SetCursor(int row, int column);  // outside 1..25 / 1..80 is error 5
int CursorRow();
int CursorColumn();

void PrintText(std::string_view text);  // no line end
void EndLine();  // column 1 of the next row, scrolling on row 25
void TabToColumn(int column);  // blanks up to column - 1; a new line first if past it

// Direct access to the screen image, as to screen memory.
std::uint8_t ReadScreenByte(int offset);  // offset 0..3999, else error 5
void WriteScreenByte(int offset, std::uint8_t value);
const ScreenImage& ReadScreenImage();
void WriteScreenImage(const ScreenImage& image);

// Hands the screen image to the front end; urgent before a wait and at the end.
void PresentScreen(bool urgent = false);

}  // namespace qel
