// What the tests of the packer's commands share: the real upgr62-pack run
// as a process, plus trees to build from, and the fixtures of a built
// installer, of a refused build and of the release settings.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/release_block.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"

namespace qel::test {

// upgr62-pack of this build, run with arguments in the current directory.
ProcessResult Pack(const std::vector<std::string>& arguments);

// Pack in an address space of 128 MiB (but in the address sanitizer's
// build), ended after 20 s: a command that reads more than it must, or
// waits for what never comes, fails the test at once instead of taking the
// machine's memory or hanging it.
ProcessResult PackBounded(const std::vector<std::string>& arguments);

// count bytes of a fixed pseudo-random sequence for each seed.
std::string Bytes(std::size_t count, unsigned seed);

// A plus tree with what the record reader finds hard: an empty file, data of
// exactly two copy blocks, one of a block and a bit, deep directories, names
// beyond ASCII that code page 437 holds.
void MakeEdgePlusTree(const std::filesystem::path& root);

// Every line of text split at white space.
std::vector<std::vector<std::string>> Words(const std::string& text);

// Fills the empty release block of the program inside the installer file
// with the kit's settings and the file's checksum, as build does, for an
// installer put together by hand.
void FillReleaseBlockAsBuildDoes(const std::filesystem::path& installer);

// Everything the program wrote to a terminal (standard output and error both).
std::string RunOnTerminal(const std::vector<std::string>& arguments);

// An installer built from a small plus tree and a stand-in program, in a
// scratch directory: upgr62.exe, its bytes in installer_.
class BuiltInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::size_t ProgramSize() const;
  std::size_t ExtractorSize() const;
  std::size_t StepUpOffset() const { return ProgramSize() + 124 + ExtractorSize(); }
  std::size_t StepUpSize() const { return installer_.size() - 8 - StepUpOffset() - 124; }

  ScratchDir scratch_;
  std::string installer_;
};

// A plus tree that holds only the marker, and a stand-in program.
class PackRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override;
  ProcessResult Build();
  ScratchDir scratch_;
};

// Release settings a vendor might give, each of its exact length.
extern const std::string kAddress;
extern const std::string kInstalledLine;
extern const std::string kPlusLine;

// "build --plus plus --output upgr62.exe" with the kit's own programs and settings.
std::vector<std::string> BuildWith(std::vector<std::string> settings);

// A plus tree for builds with the kit's own programs.
class PackReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  ScratchDir scratch_;
};

}  // namespace qel::test
