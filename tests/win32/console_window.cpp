// Changes the size of the console window it runs in, as a user who drags the
// window's border would, for the scripts that try a program in a window too
// small for its screen. The active screen buffer is changed: the one a
// program in the foreground made its own, too.
//   console_window W H          sets the window (and its buffer) to W x H
//   console_window follow FILE  does so each time FILE appears holding "W H",
//                               removing it then; "end" in it, or two minutes
//                               without it, ends the program
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool SetWindowSize(int width, int height) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  const COORD size{static_cast<SHORT>(width), static_cast<SHORT>(height)};
  const SMALL_RECT window{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  // A buffer may not be smaller than its window, nor a window larger than its
  // buffer: shrinking takes the window first, growing the buffer first.
  SetConsoleScreenBufferSize(out, size);
  SetConsoleWindowInfo(out, TRUE, &window);
  const bool done = SetConsoleScreenBufferSize(out, size) != 0;
  CloseHandle(out);
  return done;
}

int Follow(const char* file) {
  for (int idle = 0; idle < 2 * 60 * 20; ++idle) {
    Sleep(50);
    FILE* request = std::fopen(file, "r");
    if (request == nullptr) continue;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, request) != nullptr;
    std::fclose(request);
    if (!read) continue;  // still being written
    std::remove(file);
    if (std::strncmp(line, "end", 3) == 0) return 0;
    int width = 0;
    int height = 0;
    if (std::sscanf(line, "%d %d", &width, &height) != 2 || !SetWindowSize(width, height)) {
      std::fprintf(stderr, "console_window: cannot set the window to \"%s\"\n", line);
      return 1;
    }
    idle = 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "follow") == 0) return Follow(argv[2]);
  int width = 0;
  int height = 0;
  if (argc != 3 || std::sscanf(argv[1], "%d", &width) != 1 || std::sscanf(argv[2], "%d", &height) != 1) {
    std::fprintf(stderr, "usage: console_window W H | console_window follow FILE\n");
    return 2;
  }
  if (!SetWindowSize(width, height)) {
    std::fprintf(stderr, "console_window: cannot set the window to %d x %d\n", width, height);
    return 1;
  }
  return 0;
}
