// What a present costs the program on a real terminal (a pseudo-terminal
// here) between two frames, where the front end holds the frame back for its
// own thread to show when it is due: the decoder's box presents each new
// figure, and a program may present an image it has not changed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "platform/console/screen.h"
#include "platform/terminal/posix/terminal_front_end.h"
#include "support/pseudo_terminal.h"

namespace {

void Presents(benchmark::State& state, bool changing) {
  qel::bench::PseudoTerminal pty;
  qel::TerminalOptions options;
  options.applicationName = "bench";
  qel::TerminalFrontEnd frontEnd(dup(pty.slave()), options);
  qel::ScreenImage image{};
  frontEnd.Present(image, true);
  int block = 0;
  for (auto _ : state) {
    if (changing) image[qel::CellOffset(15, 33)] = static_cast<std::uint8_t>('0' + ++block % 10);
    frontEnd.Present(image, false);
  }
  frontEnd.Close({});
}

void BM_PresentUnchangedImage(benchmark::State& state) { Presents(state, false); }
void BM_PresentChangedImage(benchmark::State& state) { Presents(state, true); }

BENCHMARK(BM_PresentUnchangedImage);
BENCHMARK(BM_PresentChangedImage);

}  // namespace
