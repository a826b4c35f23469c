#include "platform/terminal/screen_writer.h"

namespace qel {
namespace {

// Skipped cells are drawn again rather than stepped over only for short gaps;
// beyond this a cursor move is never longer.
constexpr int kLongestRedrawnGap = 4;

std::string CursorForward(int cells) {
  return cells == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(cells) + "C";
}

// The unchanged cells between the cursor and the next changed cell, drawn
// again, when they can be in the colours in force; empty otherwise.
std::optional<std::string> RedrawnGap(const TerminalView& view, const ScreenImage& next, int row,
                                      int column, const WriterStyle& style) {
  if (!view.attribute || column - view.column > kLongestRedrawnGap) return std::nullopt;
  std::string out;
  for (int c = view.column; c < column; ++c) {
    const int offset = CellOffset(row, c);
    if (next[offset + 1] != *view.attribute) return std::nullopt;
    out += (*style.glyphs)[next[offset]];
  }
  return out;
}

// The cheapest way from the cursor to a cell.
std::string MoveTo(const TerminalView& view, const ScreenImage& next, int row, int column,
                   const WriterStyle& style) {
  if (view.row == row && view.column == column) return {};
  std::string best = CursorTo(row, column);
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
      out += (*style.glyphs)[next[offset]];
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

}  // namespace qel
