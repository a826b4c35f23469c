// The installer's checksum on Windows, where SHA-256 comes from the system:
// the same figure as the Linux build gives for the same file
// (tests/core/release_block_test.cpp).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/installer_checksum.h"

namespace qel {
namespace {

// Each test its own file: ctest runs them side by side in one directory.
ChecksumResult SumOfFile(const std::string& bytes, std::uint64_t size, std::uint64_t slot) {
  const std::string file = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin";
  const char* name = file.c_str();
  std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const int fd = _open(name, _O_RDONLY | _O_BINARY);
  EXPECT_GE(fd, 0);
  const ChecksumResult result = InstallerChecksum(fd, size, slot);
  _close(fd);
  std::remove(name);
  return result;
}

TEST(InstallerChecksum, TheSumIsTheOneTheLinuxBuildGives) {
  std::string bytes(static_cast<std::size_t>(kChecksumPieceBytes + 1000), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const ChecksumResult result = SumOfFile(bytes, bytes.size(), kChecksumPieceBytes - 10);
  ASSERT_TRUE(result.read) << result.problem;
  EXPECT_EQ(ChecksumText(result.checksum), "58b56fe0af021e709684be36053349752b7c07c0d5a0dd5a42bc63e771ff51b3");
}

TEST(InstallerChecksum, AFileShorterThanItsSizeIsNotSummed) {
  const ChecksumResult result = SumOfFile("short", 100, 0);
  EXPECT_FALSE(result.read);
  EXPECT_NE(result.problem, "");
}

}  // namespace
}  // namespace qel
