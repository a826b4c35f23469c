/*
 * Checks how JudgeVersionFile turns the first line of a version file and two option flags into a
 * verdict. Each table row becomes one parameterised test, which compares the verdict and demands a
 * reason. Force turns the refusal of a missing or foreign line into an upgrade, but leaves an
 * edition with the plus line as already upgraded; there it takes again. A separate test pins what
 * a refusal must say.
 */
#include "driver/version_verdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_names.h"

namespace qel {
namespace {

using test::PrintTo;

const ReleaseSettings kRelease{"help@example.com", std::string(59, 'i'), std::string(61, 'p')};

struct VerdictCase {
  std::string name;
  // nullopt is a missing qel.vrs, while an empty string is a file whose first line is blank.
  std::optional<std::string> firstLine;
  bool force = false;
  bool again = false;
  VersionVerdict verdict;
};

class JudgeVersionFileTest : public ::testing::TestWithParam<VerdictCase> {};

// The reason must be filled for every verdict, also when the upgrade goes ahead.
TEST_P(JudgeVersionFileTest, GoesAheadOnlyWhereTheLineOrTheOptionsSaySo) {
  const VerdictCase& c = GetParam();
  const VersionJudgement judgement = JudgeVersionFile(c.firstLine, kRelease, c.force, c.again);
  EXPECT_EQ(judgement.verdict, c.verdict) << judgement.why;
  EXPECT_FALSE(judgement.why.empty());
}

using V = VersionVerdict;
// Lines must match exactly: one blank after installedLine is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Lines, JudgeVersionFileTest,
    ::testing::Values(VerdictCase{"QEL 6.2", kRelease.installedLine, false, false, V::kUpgrade},
                      VerdictCase{"plus edition", kRelease.plusLine, false, false, V::kAlreadyUpgraded},
                      VerdictCase{"plus edition forced is still done", kRelease.plusLine, true, false,
                                  V::kAlreadyUpgraded},
                      VerdictCase{"plus edition again", kRelease.plusLine, false, true, V::kUpgrade},
                      VerdictCase{"no qel.vrs", std::nullopt, false, false, V::kRefused},
                      VerdictCase{"no qel.vrs forced", std::nullopt, true, false, V::kUpgrade},
                      VerdictCase{"no qel.vrs again is refused", std::nullopt, false, true, V::kRefused},
                      VerdictCase{"another line", "QEL 5.0", false, false, V::kRefused},
                      VerdictCase{"another line forced", "QEL 5.0", true, false, V::kUpgrade},
                      VerdictCase{"QEL 6.2 with a trailing blank", kRelease.installedLine + " ", false, false,
                                  V::kRefused},
                      VerdictCase{"an empty line", "", false, false, V::kRefused}),
    test::NameFromMember<&VerdictCase::name>{});

// The search includes the quotation marks, so a message naming the line without them fails.
TEST(JudgeVersionFileTest, ARefusalQuotesTheLineItFound) {
  const VersionJudgement judgement = JudgeVersionFile("QEL 5.0 demo", kRelease, false, false);
  EXPECT_NE(judgement.why.find("\"QEL 5.0 demo\""), std::string::npos) << judgement.why;
  EXPECT_NE(judgement.why.find("--force"), std::string::npos) << judgement.why;
}

}  // namespace
}  // namespace qel
