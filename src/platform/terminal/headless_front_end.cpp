#include "platform/terminal/headless_front_end.h"

namespace qel {
namespace {

// The screen image is kept by the machine as in every run; nobody sees it.
class HeadlessFrontEnd final : public FrontEnd {
 public:
  explicit HeadlessFrontEnd(std::FILE* closingTo) : closingTo_(closingTo) {}

  void Present(const ScreenImage& /*image*/, bool /*urgent*/) override {}
  std::optional<DosKey> PollKey() override { return std::nullopt; }
  // A run without screens never waits for a key; should one wait all the
  // same, Enter lets it go on rather than hang an unattended run for ever.
  DosKey WaitKey(KeyWait /*wait*/) override { return DosKey{'\r', 0x1C}; }
  void Beep() override {}
  void Close(const ClosingMessage& message) override {
    if (closingTo_ == nullptr || message.text.empty()) return;
    std::fputs(message.text.c_str(), closingTo_);
    std::fputc('\n', closingTo_);
    std::fflush(closingTo_);
  }

 private:
  std::FILE* closingTo_;
};

}  // namespace

std::unique_ptr<FrontEnd> OpenHeadlessFrontEnd(std::FILE* closingTo) {
  return std::make_unique<HeadlessFrontEnd>(closingTo);
}

}  // namespace qel
