// A small terminal for the tests: it replays what the front end writes (cursor
// moves, SGR, clears, the alternate-screen and cursor modes, UTF-8 text) into
// cells, and fails the test on any byte it does not understand, so that the
// writer cannot send what a real terminal would show as junk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "platform/terminal/colours.h"

namespace qel::test {

struct ModelCell {
  char32_t glyph = U' ';
  int foreground = -1;  // ANSI colour 0..15 as shown, -1 the terminal's default
  int background = -1;  // ANSI colour 0..7, -1 the terminal's default
  bool blink = false;
};

class TerminalModel {
 public:
  TerminalModel(int width, int height, ColourDialect dialect);

  void Feed(std::string_view bytes);

  const ModelCell& At(int row, int column) const;  // 1-based
  // The glyphs of a row, without trailing blanks, as UTF-8.
  std::string RowText(int row) const;
  bool alternateScreen() const { return alternate_; }
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }

 private:
  void Control(std::string_view parameters, char final);
  void Sgr(std::string_view parameters);
  void Put(char32_t glyph);

  int width_;
  int height_;
  ColourDialect dialect_;
  std::vector<ModelCell> cells_;
  int row_ = 1;
  int column_ = 1;
  bool pastLastColumn_ = false;  // a glyph went into the last column; the cursor must move first
  bool wrap_ = true;
  bool alternate_ = false;
  bool cursorVisible_ = true;
  int bells_ = 0;
  int foreground_ = -1;
  int background_ = -1;
  bool bold_ = false;
  bool blink_ = false;
  std::string pending_;  // an escape sequence or UTF-8 character cut at the end of a feed
};

// The ANSI colour a DOS colour (0..15) must show as: blue is 1 in DOS and 4 in ANSI.
int ExpectedAnsiColour(int dosColour);

// Every cell of the model's top left 80 x 25 against the image; glyphs is
// the glyph each character must show as. Returns the first mismatch, or "".
std::string CompareWithImage(const TerminalModel& model, const ScreenImage& image,
                             char32_t (*glyphOf)(unsigned char));

}  // namespace qel::test
