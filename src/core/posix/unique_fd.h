// An open file descriptor with one owner, closed when the owner lets go of it.
#pragma once

namespace qel::posix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  int Release() noexcept;
  // Closes the descriptor held (its failure ignored) and takes fd.
  void Reset(int fd = -1) noexcept;
  // Closes now: 0, or the errno of a failing close, which on some file
  // systems is the first report of a write that did not reach the disk.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace qel::posix
