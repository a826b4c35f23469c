// Progress of a long piece of work on standard error: files and bytes done,
// with a bar, redrawn in place at most ten times a second. Shown only when
// standard error is a terminal and not silenced (-q), so that nothing of it
// ever reaches a pipe or a log file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qel::pack {

// Told how far the proof has come: the step-up file's bytes decoded and the
// plus files read from it.
class VerifyProgress {
 public:
  virtual ~VerifyProgress() = default;
  virtual void Start(std::uint64_t stepUpBytes) = 0;
  virtual void Decoded(std::uint64_t bytes) = 0;
  virtual void Files(std::uint64_t done) = 0;
  virtual void Done() = 0;
};

// Whether progress is shown at all: standard error is a terminal and quiet
// was not asked for.
bool ProgressWanted(bool quiet);

class ProgressLine {
 public:
  ProgressLine(bool shown, std::string label, std::uint64_t totalBytes, std::uint64_t totalFiles);
  ~ProgressLine();  // ends the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Set(std::uint64_t bytesDone, std::uint64_t filesDone);
  void Add(std::uint64_t bytes, std::uint64_t files);

 private:
  void Draw(bool force);

  bool shown_;
  std::string label_;
  std::uint64_t totalBytes_;
  std::uint64_t totalFiles_;
  std::uint64_t bytes_ = 0;
  std::uint64_t files_ = 0;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawn_ = false;
};

// The progress of a proof, as a line "verifying".
class VerifyProgressLine : public VerifyProgress {
 public:
  explicit VerifyProgressLine(bool shown) : shown_(shown) {}
  void Start(std::uint64_t stepUpBytes) override;
  void Decoded(std::uint64_t bytes) override;
  void Files(std::uint64_t done) override;
  void Done() override;

 private:
  bool shown_;
  std::uint64_t files_ = 0;
  std::uint64_t bytes_ = 0;
  std::unique_ptr<ProgressLine> line_;
};

}  // namespace qel::pack
