// Bytes the terminal writer sends: a first full frame, one changed cell, and a
// naive redraw that moves and colours every cell, for comparison. The byte
// counts are reported as counters; the times show the cost of the diff.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/console/screen.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/screen_writer.h"

namespace {

using qel::CellOffset;
using qel::ScreenImage;

void Put(ScreenImage& image, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (char c : text) {
    image[CellOffset(row, column)] = static_cast<std::uint8_t>(c);
    image[CellOffset(row, column++) + 1] = attribute;
  }
}

// A screen like the installer's busiest: yellow on blue, a framed box with a
// shadow, a red status bar, and text on most rows.
ScreenImage InstallerLikeScreen() {
  ScreenImage image;
  for (int offset = 0; offset < qel::kScreenBytes; offset += 2) {
    image[offset] = ' ';
    image[offset + 1] = 0x1E;
  }
  for (int row = 2; row <= 23; ++row) Put(image, row, 3, "Copying QEL V6.2plus files, record by record ...", 0x1E);
  Put(image, 8, 20, "\xc9" + std::string(38, '\xcd') + "\xbb", 0x1F);
  for (int row = 9; row <= 14; ++row) {
    Put(image, row, 20, "\xba" + std::string(38, ' ') + "\xba", 0x1F);
    Put(image, row, 60, "  ", 0x08);  // the shadow
  }
  Put(image, 11, 30, "Decoding: 42 % done", 0x1F);
  Put(image, 15, 20, "\xc8" + std::string(38, '\xcd') + "\xbc", 0x1F);
  Put(image, 25, 1, std::string(80, ' '), 0x4F);
  Put(image, 25, 10, "QEL V6.2  - Quality Expert Ledger (c) 1995 QEL Systems Ltd.", 0x4F);
  return image;
}

// The worst case: every cell a different character and colour.
ScreenImage RandomScreen() {
  std::mt19937 random(7);
  ScreenImage image;
  for (std::uint8_t& byte : image) byte = static_cast<std::uint8_t>(random());
  return image;
}

std::string NaiveRedraw(const ScreenImage& image, const qel::WriterStyle& style) {
  std::string out;
  for (int row = 1; row <= qel::kScreenRows; ++row) {
    for (int column = 1; column <= qel::kScreenColumns; ++column) {
      out += qel::CursorTo(row, column);
      out += qel::FullSgr(image[CellOffset(row, column) + 1], style.colours);
      out += (*style.glyphs)[image[CellOffset(row, column)]].bytes;
    }
  }
  return out;
}

void FirstFrame(benchmark::State& state, const ScreenImage& image) {
  const qel::WriterStyle style;
  std::size_t bytes = 0;
  for (auto _ : state) {
    qel::TerminalView view;
    bytes = qel::RenderChanges(view, image, style).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["naive_bytes"] = static_cast<double>(NaiveRedraw(image, style).size());
}

void OneChangedCell(benchmark::State& state, ScreenImage image) {
  const qel::WriterStyle style;
  qel::TerminalView view;
  qel::RenderChanges(view, image, style);
  std::size_t bytes = 0;
  int percent = 0;
  for (auto _ : state) {
    // The progress figure moves on, as in the decoder's box.
    percent = (percent + 1) % 10;
    image[CellOffset(11, 41)] = static_cast<std::uint8_t>('0' + percent);
    bytes = qel::RenderChanges(view, image, style).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["naive_bytes"] = static_cast<double>(NaiveRedraw(image, style).size());
}

void BM_FirstFrameInstallerScreen(benchmark::State& state) { FirstFrame(state, InstallerLikeScreen()); }
void BM_FirstFrameRandomScreen(benchmark::State& state) { FirstFrame(state, RandomScreen()); }
void BM_OneChangedCellInstallerScreen(benchmark::State& state) { OneChangedCell(state, InstallerLikeScreen()); }
void BM_NaiveFullRedrawInstallerScreen(benchmark::State& state) {
  const qel::WriterStyle style;
  const ScreenImage image = InstallerLikeScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = NaiveRedraw(image, style).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_FirstFrameInstallerScreen);
BENCHMARK(BM_FirstFrameRandomScreen);
BENCHMARK(BM_OneChangedCellInstallerScreen);
BENCHMARK(BM_NaiveFullRedrawInstallerScreen);

}  // namespace
