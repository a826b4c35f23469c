#include "tui/screen_pages.h"

#include <algorithm>
#include <cstddef>

#include "platform/console/console.h"

namespace qel {
namespace {

// The start of a page in the block; a number outside it names no page, so
// the call is left without effect instead of reaching memory beyond the block.
std::uint8_t* PageStart(int page) {
  if (page < 0 || page >= kScreenPageCount) return nullptr;
  return ScreenPages().data() + static_cast<std::size_t>(page) * kScreenBytes;
}

}  // namespace

ScreenPageBlock& ScreenPages() {
  static ScreenPageBlock block{};
  return block;
}

void SaveOrRestoreScreen(int first, int second) {
  if (first == 0) {
    std::uint8_t* page = PageStart(second);
    if (page == nullptr) return;
    const ScreenImage& screen = ReadScreenImage();
    std::copy(screen.begin(), screen.end(), page);
    return;
  }
  const std::uint8_t* page = PageStart(first);
  if (page == nullptr) return;
  ScreenImage image;
  std::copy(page, page + kScreenBytes, image.begin());
  WriteScreenImage(image);
}

}  // namespace qel
