// An output never takes the place of what it is made from: the packer looks
// at the output's path before any work and refuses one that is an input
// (itself, through a link or a hard link) or lies inside the plus edition,
// where it would replace a plus file and be packed into the next build.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pack/writer/record_writer.h"

namespace qel::pack {

// An input file and what it is, for the messages ("the program").
struct NamedInput {
  std::filesystem::path path;
  std::string role;
};

// Why output must not be written, one problem each: it lies inside plusDir,
// or it is one of inputs or of plusFiles. Empty when it may be written.
std::vector<std::string> OutputProblems(const std::filesystem::path& output,
                                        const std::filesystem::path& plusDir,
                                        std::span<const NamedInput> inputs,
                                        std::span<const RecordFile> plusFiles);

// Why a program an installer is built from is no bare program: it already
// ends in a payload trailer (a built installer, whole or damaged). Empty
// when it does not.
std::string CarriedPayloadProblem(const NamedInput& program);

// Throws PackError when output is input itself or a link to it.
void RequireOutputIsNotInput(const std::filesystem::path& output, const NamedInput& input);

}  // namespace qel::pack
