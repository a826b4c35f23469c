// The long form of Windows paths, which holds paths of more than 260
// characters, and the roots below which a path's levels begin.
#include "core/long_path_form.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

struct PathCase {
  std::wstring full;
  std::wstring longForm;
  std::size_t rootInLongForm;  // where the levels of the long form begin
};

TEST(LongPathForm, FullPathsTakeTheLongFormAndKeepTheirRoots) {
  const PathCase cases[] = {
      {L"C:\\QEL\\qel.vrs", L"\\\\?\\C:\\QEL\\qel.vrs", 6},
      {L"C:\\", L"\\\\?\\C:\\", 6},
      {L"\\\\server\\share\\QEL\\qel.vrs", L"\\\\?\\UNC\\server\\share\\QEL\\qel.vrs", 20},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share", 20},
      // Already long, or a device: as they stand.
      {L"\\\\?\\C:\\QEL\\qel.vrs", L"\\\\?\\C:\\QEL\\qel.vrs", 6},
      {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a", 20},
      {L"\\\\.\\NUL", L"\\\\.\\NUL", 4},
  };
  for (const PathCase& c : cases) {
    const std::wstring longForm = LongFormOfFullPath(c.full);
    EXPECT_EQ(longForm, c.longForm) << std::string(c.full.begin(), c.full.end());
    EXPECT_EQ(RootLength(longForm), c.rootInLongForm) << std::string(c.full.begin(), c.full.end());
    // A user is shown the path as it was given.
    if (!c.full.starts_with(L"\\\\?\\") && !c.full.starts_with(L"\\\\.\\")) {
      EXPECT_EQ(WithoutLongFormPrefix(longForm), c.full);
    }
  }
}

TEST(LongPathForm, RootsOfShortAndRelativePaths) {
  EXPECT_EQ(RootLength(L"C:\\QEL\\"), 2u);
  EXPECT_EQ(RootLength(L"C:QEL"), 2u);
  EXPECT_EQ(RootLength(L"\\\\server\\share\\QEL\\"), 14u);
  EXPECT_EQ(RootLength(L"data\\sub\\"), 0u);
  EXPECT_EQ(RootLength(L""), 0u);
}

}  // namespace
}  // namespace qel
