/*
 * Turns host paths into code page 437 record names, and finds the reasons why a set of such names
 * could not all be written through DOS. Each name is split at its backslashes; every prefix of it
 * is checked first by itself, then against a map of the prefixes already seen, keyed by their
 * DOS-folded text. Problems with a set come back as finished messages, while a host path that
 * cannot be converted throws. Nothing is kept from one call to the next.
 */
#include "pack/writer/dos_name_rules.h"

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/dos_devices.h"
#include "core/dos_text.h"
#include "core/kit_names.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {
namespace {

// The views point into the text of `name`, which must outlive them. Leading backslashes are
// dropped, so `\A\B` and `A\B` give the same two levels. A doubled or trailing backslash gives an
// empty level, and an empty name gives one empty level, so the result always has at least one.
std::vector<std::string_view> Levels(std::string_view name) {
  std::vector<std::string_view> levels;
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('\\', start);
    levels.push_back(name.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return levels;
    start = end + 1;
  }
}

std::string Quoted(const std::string& text) { return QuotedName(text); }

// Joins the first `count` levels again, so `A`, `B`, `C` with a count of 2 give `A\B`; `count`
// must not exceed the number of levels.
std::string Prefix(std::span<const std::string_view> levels, std::size_t count) {
  std::string prefix;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) prefix += '\\';
    prefix += levels[i];
  }
  return prefix;
}

std::string LevelProblem(std::string_view level, bool top, const std::string& shown) {
  if (const std::string device = DosDeviceNameOf(level); !device.empty()) {
    return Quoted(shown) + " has the name of the DOS device " + device +
           ", so the installer would send its data to the device and never write it as a file "
           "(the rule: no NUL, CON, PRN, AUX, COM1-COM9 or LPT1-LPT9, with or without an "
           "extension, at any level); rename it";
  }
  // An empty level, as a doubled backslash makes, has no last character to look at.
  if (!level.empty() && (level.back() == '.' || level.back() == ' ')) {
    return Quoted(shown) +
           " ends with a dot or a blank, which DOS drops from a name, so it would be written under "
           "another name (the rule: no trailing dot or blank); rename it";
  }
  // Only the level is folded here, so the list itself must be in lower case. Deeper levels may use
  // these names: `DATA\QEL.VRS` passes this check.
  if (top) {
    const std::string lower = ToLowerDos(level);
    for (const std::string_view own : kInstallerOwnFileNames) {
      if (lower == own) {
        return Quoted(shown) + " is named like the installer's own file " + std::string(own) +
               ", which the installer writes, runs or deletes in the same directory (the rule: "
               "none of upgr62.exe, pkunzip.exe, qel62pls.cod, qel62pls.zip, qel62pls.cab and "
               "qel.vrs at the top, in any case, as file or folder); rename it or move it into a "
               "folder";
      }
    }
  }
  return {};
}

// The first character of a name that code page 437 has no byte for, as
// "U+00F8 'ø'" (the glyph only where a terminal shows it as one), or the
// first byte that is not UTF-8, as "the byte \xFF, which is not UTF-8".
std::string FirstCharacterBeyondCp437(std::string_view name) {
  while (!name.empty()) {
    const Utf8Character read = ReadUtf8(name);
    const std::string_view character = name.substr(0, read.length);
    name.remove_prefix(read.length);
    std::string ignored;
    if (read.kind != Utf8Character::Kind::kCharacter) {
      return "the byte " + ShownName(character) + ", which is not UTF-8";
    }
    // Each character is converted alone, just to learn whether it has a byte; the converted text
    // is thrown away.
    if (Utf8ToCp437(character, ignored)) continue;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(read.codePoint));
    return IsPrintable(read.codePoint) ? std::string(code) + " '" + std::string(character) + "'" : std::string(code);
  }
  return "one of its characters";
}

}  // namespace

std::string RecordNameFromHostPath(const std::filesystem::path& relative,
                                   const std::string& shownPath) {
  std::string name;
  for (const std::filesystem::path& level : relative) {
    std::string converted;
    if (!Utf8ToCp437(level.string(), converted)) {
      throw PackError(Quoted(shownPath) + " has a character that code page 437 lacks, " +
                      FirstCharacterBeyondCp437(level.string()) + " (the rule: "
                      "names are written by DOS in code page 437), so the installer cannot give "
                      "it its name; rename it with letters of code page 437");
    }
    // The separator goes in front of every level but the first, so host path `a/b.txt` becomes
    // `a\b.txt`, with no leading backslash.
    if (!name.empty()) name += '\\';
    name += converted;
  }
  return name;
}

std::string ShowRecordNameAsUtf8(std::string_view recordName) { return Cp437ToUtf8(recordName); }

std::vector<std::string> RecordNameSetProblems(std::span<const std::string> recordNames,
                                               const ShowRecordName& show) {
  struct Entry {
    std::string spelling;
    bool folder;
  };
  // Every file and every folder on the way to it, by its DOS-folded name.
  std::map<std::string, Entry> entries;
  // A folder that breaks a rule is named once, not once for each of its files.
  std::vector<std::string> problems;
  std::set<std::string> named;
  // The full message text is the key, so the same finding from a second file adds nothing, and the
  // vector keeps the order of first discovery.
  const auto note = [&](std::string problem) {
    if (named.insert(problem).second) problems.push_back(std::move(problem));
  };
  for (const std::string& name : recordNames) {
    const std::vector<std::string_view> levels = Levels(name);
    for (std::size_t depth = 1; depth <= levels.size(); ++depth) {
      const std::string spelling = Prefix(levels, depth);
      const bool folder = depth < levels.size();
      // The message shows the prefix up to this level, not the whole name, which is why all files
      // below one bad folder yield the same text. The bad prefix is not entered in the map, but
      // the deeper levels are still checked.
      if (const std::string problem = LevelProblem(levels[depth - 1], depth == 1, show(spelling));
          !problem.empty()) {
        note(problem);
        continue;
      }
      // An existing entry is left as it is, so later names are compared with the first spelling
      // and kind. After `DATA\A.TXT`, the name `data\B.TXT` finds `DATA` under the key `data` and
      // is reported for its folder; its own key `data\b.txt` is new.
      const auto [found, added] = entries.try_emplace(ToLowerDos(spelling), Entry{spelling, folder});
      if (added) continue;
      const Entry& earlier = found->second;
      if (earlier.spelling != spelling) {
        note(Quoted(show(earlier.spelling)) + " and " + Quoted(show(spelling)) +
               " are one name to DOS, which does not tell capitals from small letters, so one "
               "would take the other's place (the rule: no two names equal under DOS case "
               "folding, files and folders alike); rename one of them");
        continue;
      }
      if (earlier.folder != folder) {
        note(Quoted(show(spelling)) +
             " is the name of a file and of a folder, and DOS cannot hold both (the rule: one "
             "name, one entry); rename one of them");
        continue;
      }
      // A folder met again with the same spelling is normal, since `A\1` and `A\2` share `A`; only
      // a repeated file is a problem.
      if (!folder) {
        note(Quoted(show(spelling)) +
             " is given twice, so the second would take the place of the first (the rule: one "
             "name, one entry); remove one of them");
      }
    }
  }
  return problems;
}

std::string RecordNameSetProblem(std::span<const std::string> recordNames,
                                 const ShowRecordName& show) {
  const std::vector<std::string> problems = RecordNameSetProblems(recordNames, show);
  return problems.empty() ? std::string() : problems.front();
}

}  // namespace qel::pack
