// The programs of one installer are all of the system it is built for: a
// Linux installer program never finds a Windows extractor behind it, nor the
// other way round, and a program given for the other system is refused with
// what to give instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pack/kit_files.h"

namespace qel::pack {

// How the build came to its target, for the refusal's words.
enum class TargetSource { kDefault, kOption, kProgram };

// The target of a build: the one --target gave, else that of the program
// given (its identity mark), else Linux.
struct ChosenTarget {
  KitTarget target = KitTarget::kLinux;
  TargetSource source = TargetSource::kDefault;
};
ChosenTarget ChooseTarget(const std::optional<KitTarget>& option, const std::filesystem::path& program);

// Throws PackError unless the program and the extractor are this kit's for
// the chosen target, their identity marks as the packer checks them.
void RequireTargetPrograms(const ChosenTarget& chosen, const std::filesystem::path& program,
                           const std::filesystem::path& extractor);

}  // namespace qel::pack
