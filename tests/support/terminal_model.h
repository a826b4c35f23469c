// A small terminal for the tests: it replays what the front end writes (cursor
// moves, SGR, clears, the alternate-screen, cursor, alternate-scroll and
// meta-sends-escape and bracketed-paste modes with their saving and restoring, mode requests, the VT100 line-drawing set, UTF-8 or
// Latin-1 text, window resize requests) into cells, and fails the test on any
// byte it does not understand, so that the writer cannot send what a real
// terminal would show as junk.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/screen.h"
#include "platform/terminal/charset.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/glyphs.h"

namespace qel::test {

struct ModelCell {
  char32_t glyph = U' ';  // a blank in reverse video shows as a full block (U+2588)
  int foreground = -1;  // ANSI colour 0..15 as shown, -1 the terminal's default
  int background = -1;  // ANSI colour 0..7, -1 the terminal's default
  bool blink = false;
};

class TerminalModel {
 public:
  // charset: how bytes of 128 and above are read (kAscii: none may come).
  TerminalModel(int width, int height, ColourDialect dialect, Charset charset = Charset::kUtf8);

  void Feed(std::string_view bytes);

  const ModelCell& At(int row, int column) const;  // 1-based
  // The glyphs of a row, without trailing blanks, as UTF-8.
  std::string RowText(int row) const;
  bool alternateScreen() const { return alternate_; }
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }
  bool alternateScroll() const { return alternateScroll_; }
  bool metaSendsEscape() const { return metaSendsEscape_; }
  bool bracketedPaste() const { return bracketedPaste_; }
  // The modes asked for (DECRQM), in order.
  const std::vector<int>& modeRequests() const { return modeRequests_; }
  // Where the terminal keeps no saved modes, a restore does nothing.
  void ForgetSavedModes() { keepsSavedModes_ = false; }
  // Every "resize the text area" request, as rows and columns.
  const std::vector<std::pair<int, int>>& resizeRequests() const { return resizeRequests_; }
  int attributeQuestions() const { return attributeQuestions_; }

 private:
  void Control(std::string_view parameters, char final);
  void Sgr(std::string_view parameters);
  void Put(char32_t glyph);

  int width_;
  int height_;
  ColourDialect dialect_;
  Charset charset_;
  bool lineDrawing_ = false;
  bool reverse_ = false;
  bool alternateScroll_ = true;  // as most terminals that know the mode start
  bool savedAlternateScroll_ = true;
  bool metaSendsEscape_ = false;  // xterm's start
  bool savedMetaSendsEscape_ = false;
  bool bracketedPaste_ = false;
  bool savedBracketedPaste_ = false;
  bool keepsSavedModes_ = true;
  std::vector<int> modeRequests_;
  std::vector<std::pair<int, int>> resizeRequests_;
  int attributeQuestions_ = 0;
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

// What a character of the VT100 line-drawing set shows ("q": U+2500).
char32_t LineDrawingGlyph(char character);

// What a terminal shows for a glyph of a table: its text, its line or a full block.
char32_t ShownGlyph(const Glyph& glyph, Charset charset);

// The ANSI colour a DOS colour (0..15) must show as: blue is 1 in DOS and 4 in ANSI.
int ExpectedAnsiColour(int dosColour);

// Every cell of the model's top left 80 x 25 against the image; glyphs is
// the glyph each character must show as. Returns the first mismatch, or "".
std::string CompareWithImage(const TerminalModel& model, const ScreenImage& image,
                             char32_t (*glyphOf)(unsigned char));

}  // namespace qel::test
