// A small program on the terminal front end for the end-to-end test: it shows
// a screen with every character, the 16 x 8 colours, blink and a framed box,
// and writes each key it reads, as "character scan-code", to a file.
//
//   terminal_probe KEYS-FILE [--report] [--may-leave]
//
// q ends it; with --report it ends with a run-time error report; ! makes it
// crash (a write through a null pointer). With --may-leave its waits may be
// left, which ends it and writes "left" to the keys file. Its process number
// is written to KEYS-FILE.pid.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/console/screen.h"
#include "platform/terminal/posix/terminal_front_end.h"
#include "platform/terminal/posix/terminal_environment.h"

namespace {

using qel::CellOffset;
using qel::ScreenImage;

void Put(ScreenImage& image, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (char c : text) {
    image[CellOffset(row, column)] = static_cast<std::uint8_t>(c);
    image[CellOffset(row, column) + 1] = attribute;
    ++column;
  }
}

ScreenImage ProbeScreen() {
  ScreenImage image;
  for (int offset = 0; offset < qel::kScreenBytes; offset += 2) {
    image[offset] = ' ';
    image[offset + 1] = 0x07;
  }
  Put(image, 1, 1, "Terminal probe", 0x1F);
  // Every character, 32 a row, on rows 3 to 10.
  for (int character = 0; character < 256; ++character) {
    image[CellOffset(3 + character / 32, 1 + character % 32)] = static_cast<std::uint8_t>(character);
  }
  // Foregrounds 0..15 across, backgrounds 0..7 down, on rows 12 to 19.
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      image[CellOffset(12 + background, 1 + foreground)] = static_cast<std::uint8_t>("0123456789ABCDEF"[foreground]);
      image[CellOffset(12 + background, 1 + foreground) + 1] =
          static_cast<std::uint8_t>(background * 16 + foreground);
    }
  }
  // A framed box with a blinking word, at rows 3 to 7, columns 40 to 61.
  const std::uint8_t box = 0x1E;
  std::string top(22, '\xcd'), bottom(22, '\xcd');
  top.front() = '\xc9';
  top.back() = '\xbb';
  bottom.front() = '\xc8';
  bottom.back() = '\xbc';
  Put(image, 3, 40, top, box);
  for (int row = 4; row <= 6; ++row) {
    Put(image, row, 40, "\xba" + std::string(20, ' ') + "\xba", box);
  }
  Put(image, 5, 42, "Framed box", box);
  Put(image, 5, 53, "blinks", static_cast<std::uint8_t>(box | 0x80));
  Put(image, 7, 40, bottom, box);
  return image;
}

void ShowKeyCount(ScreenImage& image, int count) {
  Put(image, 25, 1, "Keys read: " + std::to_string(count) + "   ", 0x4F);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: terminal_probe KEYS-FILE [--report]\n";
    return 2;
  }
  const std::string keysFile = argv[1];
  bool report = false;
  qel::KeyWait wait = qel::KeyWait::kKeyOnly;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--report") report = true;
    if (std::string_view(argv[i]) == "--may-leave") wait = qel::KeyWait::kMayLeave;
  }
  std::unique_ptr<qel::FrontEnd> frontEnd;
  try {
    qel::TerminalOptions options = qel::TerminalOptionsFromEnvironment();
    options.applicationName = "terminal probe";
    frontEnd = qel::OpenTerminalFrontEnd(options);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  std::ofstream(keysFile + ".pid") << getpid() << '\n';
  ScreenImage image = ProbeScreen();
  int count = 0;
  ShowKeyCount(image, count);
  frontEnd->Present(image, true);
  for (;;) {
    const qel::DosKey key = frontEnd->WaitKey(wait);
    if (key == qel::kBreakKey) {
      std::ofstream(keysFile, std::ios::app) << "left\n";
      break;
    }
    if (key == qel::DosKey{'q', 0}) break;
    if (key == qel::DosKey{'!', 0}) {
      // A real crash inside the program: the terminal must still come back.
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    }
    std::ofstream(keysFile, std::ios::app) << int{key.character} << ' ' << int{key.scanCode} << '\n';
    ShowKeyCount(image, ++count);
    frontEnd->Present(image, true);
  }
  frontEnd->Close(report ? qel::ClosingMessage{"Error 62 at pgm-ctr: 17", true} : qel::ClosingMessage{});
  return 0;
}
