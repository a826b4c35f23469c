// What both extractors decide about an entry from its central header before
// anything is written (this file runs in the Linux and in the Windows test
// programs): the name it is written under, its kind and permissions, and the
// refusals with their cause and advice; on Windows also the names Windows
// would change or take as devices.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pkunzip/entry_plan.h"
#include "pkunzip/windows_names.h"

namespace qel::pkunzip {
namespace {

constexpr std::uint16_t kUnix = 3u << 8 | 20;
constexpr std::uint16_t kDos = 20;

bool StoredOrDeflated(std::uint16_t method) { return method == 0 || method == 8; }
constexpr EntryRules kLinux{.unpacksMethod = StoredOrDeflated, .windowsNames = false};
constexpr EntryRules kWindows{.unpacksMethod = StoredOrDeflated, .windowsNames = true};

zipseg::CentralEntry Entry(std::string name, std::uint32_t unixMode = 0100644, std::uint16_t madeBy = kUnix) {
  zipseg::CentralEntry entry;
  entry.name = std::move(name);
  entry.madeBy = madeBy;
  entry.externalAttributes = unixMode << 16;
  return entry;
}

zipseg::CentralEntry With(zipseg::CentralEntry entry, std::uint16_t method, std::uint16_t flags,
                          std::uint32_t dosAttributes = 0) {
  entry.method = method;
  entry.flags = flags;
  entry.externalAttributes |= dosAttributes;
  return entry;
}

struct PlanCase {
  const char* label;
  zipseg::CentralEntry entry;
  EntryKind kind;
  std::string name;                 // as shown and written
  std::vector<std::string> levels;  // when written
  std::uint32_t permissions = 0644;
  std::string refusal = {};         // the start of why it is refused
  const char* hint = nullptr;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.label; }

class PkunzipEntryPlanTest : public ::testing::TestWithParam<PlanCase> {};

// The same on both hosts: neither takes a name or a kind the other refuses,
// and no name below may differ on Windows.
TEST_P(PkunzipEntryPlanTest, IsTheSameOnBothHosts) {
  const PlanCase& c = GetParam();
  for (const EntryRules& rules : {kLinux, kWindows}) {
    SCOPED_TRACE(rules.windowsNames ? "Windows" : "Linux");
    const EntryPlan plan = PlanEntry(c.entry, rules);
    EXPECT_EQ(plan.name, c.name);
    if (!c.refusal.empty()) {
      ASSERT_TRUE(plan.refusal.has_value());
      EXPECT_EQ(plan.refusal->why.rfind(c.refusal, 0), 0u) << plan.refusal->why;
      EXPECT_STREQ(plan.refusal->hint, c.hint);
      continue;
    }
    ASSERT_FALSE(plan.refusal.has_value()) << plan.refusal->why;
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.path.levels, c.levels);
    // Only the target directory itself goes without levels: nothing is made for it.
    EXPECT_EQ(plan.targetItself, c.levels.empty());
    if (c.kind == EntryKind::kFile) {
      EXPECT_EQ(plan.permissions, c.permissions);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PkunzipEntryPlanTest,
    ::testing::Values(
        PlanCase{"File", Entry("qel.mgm"), EntryKind::kFile, "qel.mgm", {"qel.mgm"}},
        PlanCase{"Script", Entry("bin/run.sh", 0100755), EntryKind::kFile, "bin/run.sh", {"bin", "run.sh"}, 0755},
        // Set-user-ID, set-group-ID and sticky bits are never given.
        PlanCase{"SetUserId", Entry("tool", 0107755), EntryKind::kFile, "tool", {"tool"}, 0755},
        PlanCase{"NoPermissionBits", Entry("bare", 0100000), EntryKind::kFile, "bare", {"bare"}, 0644},
        PlanCase{"UnixDirectory", Entry("data", 0040700), EntryKind::kDirectory, "data", {"data"}},
        PlanCase{"SlashMakesADirectory", Entry("data/sub/", 0100644), EntryKind::kDirectory, "data/sub/",
                 {"data", "sub"}},
        PlanCase{"DosReadOnly", With(Entry("QEL.HLP", 0, kDos), 0, 0, 0x01), EntryKind::kFile, "QEL.HLP",
                 {"QEL.HLP"}, 0444},
        PlanCase{"DosDirectoryAttribute", With(Entry("DATA", 0, kDos), 0, 0, 0x10), EntryKind::kDirectory, "DATA",
                 {"DATA"}},
        // A DOS name: `\` separates the levels, bytes above 0x7F are code page 437.
        PlanCase{"DosBackslashesAndCp437", Entry("R\x8EUME\\LIST.TXT", 0, kDos), EntryKind::kFile,
                 "R\xC3\x84UME/LIST.TXT", {"R\xC3\x84UME", "LIST.TXT"}},
        PlanCase{"DotLevelsDropped", Entry("./a//b.txt"), EntryKind::kFile, "./a//b.txt", {"a", "b.txt"}},
        // bsdtar records the directory it was started in as "./".
        PlanCase{"DotSlashIsTheTargetItself", Entry("./", 0040755), EntryKind::kDirectory, "./", {}},
        PlanCase{"DotIsTheTargetItself", Entry(".", 0040755), EntryKind::kDirectory, ".", {}},
        PlanCase{"DosDotBackslashIsTheTargetItself", Entry(".\\", 0, kDos), EntryKind::kDirectory, "./", {}},
        PlanCase{"DotsAndSlashesAreTheTargetItself", Entry(".//./", 0040755), EntryKind::kDirectory, ".//./", {}},
        PlanCase{"AFileCannotBeTheTargetItself", Entry("."), EntryKind::kRefused, ".", {}, 0, "it has no name",
                 kHintUnsafe},
        PlanCase{"DotSlashThenDotDot", Entry("./../x"), EntryKind::kRefused, "./../x", {}, 0, "its name climbs out",
                 kHintUnsafe},
        PlanCase{"DotSlashDirectoryThenDotDot", Entry("./../", 0040755), EntryKind::kRefused, "./../", {}, 0,
                 "its name climbs out", kHintUnsafe},
        PlanCase{"DotSlashThenAbsolute", Entry("/./"), EntryKind::kRefused, "/./", {}, 0,
                 "its name is an absolute path", kHintUnsafe},
        PlanCase{"DotSlashLink", Entry("./link", 0120777), EntryKind::kRefused, "./link", {}, 0,
                 "it is a symbolic link", kHintUnsafe},
        // A deflated directory entry holds no data: its method does not matter.
        PlanCase{"DirectoryOfAnotherMethod", With(Entry("d/"), 9, 0), EntryKind::kDirectory, "d/", {"d"}},
        PlanCase{"Link", Entry("passwd", 0120777), EntryKind::kRefused, "passwd", {}, 0, "it is a symbolic link",
                 kHintUnsafe},
        PlanCase{"Device", Entry("disk", 060644), EntryKind::kRefused, "disk", {}, 0, "it is a device", kHintUnsafe},
        PlanCase{"Fifo", Entry("pipe", 010644), EntryKind::kRefused, "pipe", {}, 0, "it is a FIFO", kHintUnsafe},
        PlanCase{"DotDot", Entry("a/../../x"), EntryKind::kRefused, "a/../../x", {}, 0, "its name climbs out",
                 kHintUnsafe},
        PlanCase{"DotDotBackslash", Entry("..\\x"), EntryKind::kRefused, "../x", {}, 0, "its name climbs out",
                 kHintUnsafe},
        PlanCase{"Absolute", Entry("/etc/x"), EntryKind::kRefused, "/etc/x", {}, 0, "its name is an absolute path",
                 kHintUnsafe},
        PlanCase{"DriveLetter", Entry("C:x"), EntryKind::kRefused, "C:x", {}, 0, "its name starts with a drive letter",
                 kHintUnsafe},
        PlanCase{"ControlCharacter", Entry("a\x1b[2J"), EntryKind::kRefused, "a\x1b[2J", {}, 0,
                 "its name holds a control character", kHintUnsafe},
        PlanCase{"Utf8MarkThatLies", With(Entry("caf\x82"), 0, zipseg::kUtf8NameFlag), EntryKind::kRefused,
                 "caf\x82", {}, 0, "its name is marked as UTF-8 and is not", kHintDamaged},
        PlanCase{"Encrypted", With(Entry("secret.txt"), 0, zipseg::kEncryptedFlag), EntryKind::kRefused,
                 "secret.txt", {}, 0, "it is encrypted", kHintEncrypted},
        PlanCase{"Deflate64", With(Entry("big.dat"), 9, 0), EntryKind::kRefused, "big.dat", {}, 0,
                 "it is compressed with Deflate64 (method 9)", kHintMethod},
        PlanCase{"UnknownMethod", With(Entry("odd.dat"), 77, 0), EntryKind::kRefused, "odd.dat", {}, 0,
                 "it is compressed with method 77", kHintMethod}),
    [](const auto& param) { return std::string(param.param.label); });

// Names a POSIX file system takes as they stand and Windows would not.
TEST(PkunzipEntryPlanTest, OnlyWindowsRefusesWhatWindowsWouldChange) {
  for (const char* name : {"CON", "data/nul.txt", "name.", "dir /file", "file.txt:stream", "a?b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(PlanEntry(Entry(name), kLinux).refusal.has_value());
    const EntryPlan plan = PlanEntry(Entry(name), kWindows);
    ASSERT_TRUE(plan.refusal.has_value());
    EXPECT_STREQ(plan.refusal->hint, kHintUnsafe);
  }
}

TEST(WindowsNames, NamesWindowsWouldChangeOrTakeAsDevicesAreRefused) {
  for (const char* refused : {".. ", "...", "name.", "name ", "file.txt:stream", "a<b", "a|b", "a?b", "a*b",
                              "CON", "con.txt", "NUL", "Aux.dat", "prn", "COM1", "lpt9.log"}) {
    EXPECT_NE(WindowsNameRefusal(refused), "") << refused;
  }
  for (const char* taken : {"qel.mgm", "CONFIG.SYS", "COM", "COM0", "LPT10", "console", "nul_file", ".hidden"}) {
    EXPECT_EQ(WindowsNameRefusal(taken), "") << taken;
  }
}

}  // namespace
}  // namespace qel::pkunzip
