// Running the kit's programs from a test: the exit status and everything
// they wrote, with standard output and standard error kept apart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qel::test {

struct ProcessResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs program with arguments in workingDirectory and waits for it.
ProcessResult RunProcess(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& workingDirectory = std::filesystem::current_path());

// The built programs of the kit, from the build directory.
std::filesystem::path KitProgram(const std::string& name);

}  // namespace qel::test
