#include "tui/screen_pages.h"

#include <algorithm>
#include <cstddef>

#include "platform/console.h"
#include "platform/machine.h"

namespace qel {
namespace {

constexpr int kPageCount = 8;

// The block that holds all pages; a number outside it names no page, so the
// call is left without effect instead of reaching memory beyond the block.
std::uint8_t* PageStart(int page) {
  std::vector<std::uint8_t>& block = CurrentMachine().screenPages;
  if (page < 0 || page >= kPageCount) return nullptr;
  const std::size_t start = static_cast<std::size_t>(page) * kScreenBytes;
  if (start + kScreenBytes > block.size()) return nullptr;
  return block.data() + start;
}

}  // namespace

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
