// What a build calls litter, and how --exclude patterns match paths below
// the plus tree.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pack/build/litter.h"

namespace qel::test {
namespace {

using pack::LitterKind;
using pack::PatternMatches;
using pack::PatternProblem;
using pack::RecordLitterKind;

// The table gives PatternMatches a pattern, a path below the plus tree written with forward
// slashes, and whether that path is a folder.
TEST(ExcludePatternTest, MatchesPathsAsTheBuildsHelpSays) {
  struct Case {
    const char* pattern;
    const char* path;
    // The flag matters for patterns that end in a slash: build/ takes the folder build and not a
    // file of that name.
    bool folder;
    bool matches;
  };
  // For a*b*c against axxbyyc the first star takes xx and the second yy. The row d*s against
  // docs/sub/xs fails because a pattern without a slash is held against the last name, xs, and no
  // star reaches across levels. Letter case counts, as README and readme show.
  const Case cases[] = {
      // Without `/`: the name of any level.
      {"*.bak", "a.bak", false, true},
      {"*.bak", "docs/old/a.bak", false, true},
      {"*.bak", "a.bak.txt", false, false},
      {"docs", "sub/docs", true, true},
      {"?.txt", "a.txt", false, true},
      {"?.txt", "ab.txt", false, false},
      {"README", "readme", false, false},
      {"a*b*c", "axxbyyc", false, true},
      {"a*b*c", "axxbyyd", false, false},
      // With `/`: the whole path from the top; `*` and `?` stop at `/`.
      {"docs/drafts", "docs/drafts", true, true},
      {"docs/drafts", "x/docs/drafts", true, false},
      {"docs/*.tmp", "docs/a.tmp", false, true},
      {"docs/*.tmp", "docs/sub/a.tmp", false, false},
      {"docs/?", "docs/a", false, true},
      {"d*s", "docs/sub/xs", false, false},
      {"*/a.tmp", "docs/a.tmp", false, true},
      {"*/a.tmp", "a.tmp", false, false},
      // `**` as a level: any number of levels, none among them.
      {"**/old", "old", true, true},
      {"**/old", "a/b/old", true, true},
      {"docs/**/x.txt", "docs/x.txt", false, true},
      {"docs/**/x.txt", "docs/a/b/x.txt", false, true},
      {"docs/**/x.txt", "other/a/x.txt", false, false},
      // A trailing `/`: folders only.
      {"build/", "build", true, true},
      {"build/", "build", false, false},
      {"docs/build/", "docs/build", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternMatches(c.pattern, c.path, c.folder), c.matches)
        << c.pattern << " against " << c.path << (c.folder ? " (a folder)" : "");
  }
}

TEST(ExcludePatternTest, RefusesPatternsNoPathBelowTheTreeCanMatch) {
  // In turn these are empty, the bare root, an absolute path, a step up, a step to the same
  // folder, and an empty level between two slashes.
  for (const char* pattern : {"", "/", "/etc/passwd", "a/../b", "./x", "a//b"}) {
    EXPECT_NE(PatternProblem(pattern), "") << '"' << pattern << '"';
  }
  // An empty answer means the pattern can be used. A leading dot as in .git is part of a name and
  // must not be taken for the refused level "." of ./x.
  for (const char* pattern : {"x", "docs/", "**/old", "*.bak", ".git"}) {
    EXPECT_EQ(PatternProblem(pattern), "") << pattern;
  }
}

TEST(LitterTest, NamesVersionControlDesktopAndEditorLeftoversOnly) {
  struct Case {
    const char* name;
    const char* kind;  // nullptr: no litter
  };
  // Names are compared whole and without regard to case: .SVN and THUMBS.DB count,
  // .github-notes.txt and thumbs.db.txt do not. The bare ~ and .# show that a backup or lock mark
  // needs a name beside it.
  const Case cases[] = {
      {".git", "a version-control folder"},
      {".SVN", "a version-control folder"},
      {".hg", "a version-control folder"},
      {".gitignore", "a version-control file"},
      {".DS_Store", "a file the macOS Finder leaves"},
      {"._qel.exe", "a file the macOS Finder leaves"},
      {"Thumbs.db", "a file Windows Explorer leaves"},
      {"THUMBS.DB", "a file Windows Explorer leaves"},
      {"desktop.ini", "a file Windows Explorer leaves"},
      {"qel.hlp~", "an editor's backup"},
      {".#qel.hlp", "an editor's lock file"},
      {".qel.hlp.swp", "an editor's swap file"},
      {"notes.swo", "an editor's swap file"},
      {"~", nullptr},
      {".#", nullptr},
      {"git", nullptr},
      {".github-notes.txt", nullptr},
      {"qel.mgm", nullptr},
      {"thumbs.db.txt", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> kind = LitterKind(c.name);
    if (c.kind == nullptr) {
      // The message after << is evaluated when the check fails, which is when kind holds a value,
      // so *kind is valid there.
      EXPECT_FALSE(kind.has_value()) << c.name << ": " << *kind;
    } else {
      // value_or turns a missing kind into the text none, so a miss is reported as a mismatch and
      // an empty optional is not read.
      EXPECT_EQ(kind.value_or("none"), c.kind) << c.name;
    }
  }
}

TEST(LitterTest, ARecordInsideALitterFolderIsThatFoldersLitter) {
  // Record names use backslashes between levels. The last name, ab, is no litter by itself; the
  // .git level above it decides, so each level has to be looked at.
  EXPECT_EQ(RecordLitterKind("DOCS\\.git\\objects\\ab").value_or("none"), "a version-control folder");
  EXPECT_EQ(RecordLitterKind("REPORTS\\Thumbs.db").value_or("none"), "a file Windows Explorer leaves");
  EXPECT_FALSE(RecordLitterKind("REPORTS\\DUES.RPT").has_value());
  // A code page 437 name is read as such: 0x7E is '~' in both.
  EXPECT_EQ(RecordLitterKind("\x84RGER.TXT~").value_or("none"), "an editor's backup");
}

}  // namespace
}  // namespace qel::test
