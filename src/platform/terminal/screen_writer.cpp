#include "platform/terminal/screen_writer.h"

#include <algorithm>

namespace qel {
namespace {

// Skipped cells are drawn again rather than stepped over only for short gaps;
// beyond this a cursor move is never longer.
constexpr int kLongestRedrawnGap = 4;

constexpr std::string_view kShiftInLineDrawing = "\x1b(0";
constexpr std::string_view kShiftOutLineDrawing = "\x1b(B";
constexpr std::string_view kReverseOn = "\x1b[7m";
constexpr std::string_view kReverseOff = "\x1b[27m";

std::string CursorForward(int cells) {
  return cells == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(cells) + "C";
}

// A glyph's bytes, with the shift into or out of the line-drawing set it needs.
void AppendGlyph(std::string& out, bool& lineDrawing, const Glyph& glyph) {
  switch (glyph.set) {
    case Glyph::kText:
    case Glyph::kLineDrawing: {
      const bool wanted = glyph.set == Glyph::kLineDrawing;
      if (wanted != lineDrawing) out += wanted ? kShiftInLineDrawing : kShiftOutLineDrawing;
      lineDrawing = wanted;
      out += glyph.bytes;
      return;
    }
    case Glyph::kSolid:
      // A blank is a blank in either set.
      out += kReverseOn;
      out += glyph.bytes;
      out += kReverseOff;
      return;
  }
}

// The unchanged cells between the cursor and the next changed cell, drawn
// again, when they can be in the colours and character set in force; empty
// otherwise.
std::optional<std::string> RedrawnGap(const TerminalView& view, const ScreenImage& next, int row,
                                      int column, const WriterStyle& style) {
  if (!view.attribute || column - view.column > kLongestRedrawnGap) return std::nullopt;
  std::string out;
  bool lineDrawing = view.lineDrawing;
  for (int c = view.column; c < column; ++c) {
    const int offset = CellOffset(row, c);
    if (next[offset + 1] != *view.attribute) return std::nullopt;
    AppendGlyph(out, lineDrawing, (*style.glyphs)[next[offset]]);
  }
  if (lineDrawing != view.lineDrawing) return std::nullopt;
  return out;
}

// The cheapest way from the cursor to a cell.
std::string MoveTo(const TerminalView& view, const ScreenImage& next, int row, int column,
                   const WriterStyle& style) {
  if (view.row == row && view.column == column) return {};
  std::string best = CursorTo(view.top + row, view.left + column);
  if (view.row == row && view.column > 0 && view.column < column) {
    const std::string forward = CursorForward(column - view.column);
    if (forward.size() < best.size()) best = forward;
    const std::optional<std::string> redrawn = RedrawnGap(view, next, row, column, style);
    if (redrawn && redrawn->size() < best.size()) best = *redrawn;
  }
  return best;
}

}  // namespace

std::string CursorTo(int row, int column) {
  if (row == 1 && column == 1) return "\x1b[H";
  if (column == 1) return "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

int ImageTop(int height) { return std::max(0, (height - kScreenRows) / 2); }
int ImageLeft(int width) { return std::max(0, (width - kScreenColumns) / 2); }

std::string RenderChanges(TerminalView& view, const ScreenImage& next, const WriterStyle& style) {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int offset = CellOffset(row, column);
      if (view.cellsKnown && view.cells[offset] == next[offset] &&
          view.cells[offset + 1] == next[offset + 1]) {
        continue;
      }
      out += MoveTo(view, next, row, column, style);
      const std::uint8_t attribute = next[offset + 1];
      out += view.attribute ? SgrChange(*view.attribute, attribute, style.colours)
                            : FullSgr(attribute, style.colours);
      view.attribute = attribute;
      AppendGlyph(out, view.lineDrawing, (*style.glyphs)[next[offset]]);
      view.row = row;
      view.column = column + 1;
      // After the last column the cursor stands where terminals disagree (a
      // pending wrap, or a column beyond the image): it is moved before use.
      if (view.column > kScreenColumns) view.row = view.column = 0;
    }
  }
  view.cells = next;
  view.cellsKnown = true;
  return out;
}

std::string RenderClearedTerminal(TerminalView& view, int width, int height) {
  // Black blanks: terminals that clear in the background colour in force need
  // only the clear; the blanks make the others black too.
  std::string out = std::string(kShiftOutLineDrawing) + "\x1b[0;40m\x1b[2J";
  const int top = ImageTop(height);
  const int left = ImageLeft(width);
  const int imageRight = std::min(width, left + kScreenColumns);
  for (int row = 1; row <= height; ++row) {
    const bool imageRow = row > top && row <= top + kScreenRows;
    if (!imageRow) {
      if (width > 0) out += CursorTo(row, 1) + std::string(static_cast<std::size_t>(width), ' ');
      continue;
    }
    if (left > 0) out += CursorTo(row, 1) + std::string(static_cast<std::size_t>(left), ' ');
    if (imageRight < width) {
      out += CursorTo(row, imageRight + 1) + std::string(static_cast<std::size_t>(width - imageRight), ' ');
    }
  }
  view = TerminalView{};
  view.top = top;
  view.left = left;
  return out;
}

}  // namespace qel
