// What a terminal of 80 x 25 cells would show of a program's output: enough
// of the escape sequences (cursor moves, clears) and of scrolling at the
// last row to know which text stands where, colours ignored. The dry run
// reads the installer's prompts from it, since a program that redraws only
// changed cells never writes a prompt as one run of text.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qel::pack {

class TerminalScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  TerminalScreen();

  // Bytes as the terminal receives them; a sequence or character cut at the
  // end is completed by the next call.
  void Feed(std::string_view bytes);

  // Row 1 to 25, in UTF-8, trailing blanks removed.
  std::string Row(int row) const;
  // Every row, one line each.
  std::string Text() const;
  bool Shows(std::string_view text) const;

 private:
  void Put(const std::string& character);
  void LineFeed();
  void RunControlSequence(char final, const std::string& parameters);
  void Clear(int fromRow, int fromColumn, int toRow, int toColumn);

  std::array<std::array<std::string, kColumns>, kRows> cells_;
  int row_ = 0;  // 0-based
  int column_ = 0;
  std::string pending_;  // an unfinished escape sequence or UTF-8 character
};

}  // namespace qel::pack
