/*
 * Draws a one-line progress display on standard error that overwrites itself. ProgressLine keeps
 * the totals and counts, and its updates go through Draw, which drops those that follow too soon;
 * construction and destruction force a drawing. VerifyProgressLine passes a proof's callbacks on
 * to a ProgressLine that lives from Start to Done.
 */
#include "pack/progress.h"

#include <unistd.h>

#include <cstdio>

namespace qel::pack {
namespace {

constexpr int kBarCells = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

bool ProgressWanted(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

ProgressLine::ProgressLine(bool shown, std::string label, std::uint64_t totalBytes,
                           std::uint64_t totalFiles)
    : shown_(shown), label_(std::move(label)), totalBytes_(totalBytes), totalFiles_(totalFiles) {
  Draw(true);
}

ProgressLine::~ProgressLine() {
  if (!shown_) return;
  // Forced, because the last Set may have fallen within the redraw interval and its counts would
  // never be shown.
  Draw(true);
  std::fputc('\n', stderr);
}

void ProgressLine::Set(std::uint64_t bytesDone, std::uint64_t filesDone) {
  bytes_ = bytesDone;
  files_ = filesDone;
  Draw(false);
}

void ProgressLine::Add(std::uint64_t bytes, std::uint64_t files) { Set(bytes_ + bytes, files_ + files); }

void ProgressLine::Draw(bool force) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  drawn_ = true;
  // A total of zero counts as finished, which also avoids the division; the cap keeps filled
  // within kBarCells when more bytes arrive than announced.
  const double fraction =
      totalBytes_ == 0 ? 1.0 : std::min(1.0, static_cast<double>(bytes_) / static_cast<double>(totalBytes_));
  // Rounded down: 30 of 40 MB gives 0.75, so 18 cells are filled and 6 are dots.
  const int filled = static_cast<int>(fraction * kBarCells);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarCells - filled), '.');
  std::string files;
  if (totalFiles_ > 0) {
    files = std::to_string(files_) + "/" + std::to_string(totalFiles_) + " files, ";
  } else if (files_ > 0) {
    files = std::to_string(files_) + " files, ";
  }
  std::fprintf(stderr, "\r\x1b[K%s [%s] %3d%% %s%s of %s", label_.c_str(), bar.c_str(),
               static_cast<int>(fraction * 100), files.c_str(), Megabytes(bytes_).c_str(),
               Megabytes(totalBytes_).c_str());
  std::fflush(stderr);
}

void VerifyProgressLine::Start(std::uint64_t stepUpBytes) {
  line_ = std::make_unique<ProgressLine>(shown_, "verifying", stepUpBytes, 0);
}

void VerifyProgressLine::Decoded(std::uint64_t bytes) {
  // Decoded receives increments and adds them up, while Files receives a running total and
  // replaces the count.
  bytes_ += bytes;
  if (line_) line_->Set(bytes_, files_);
}

void VerifyProgressLine::Files(std::uint64_t done) {
  files_ = done;
  if (line_) line_->Set(bytes_, files_);
}

void VerifyProgressLine::Done() { line_.reset(); }

}  // namespace qel::pack
