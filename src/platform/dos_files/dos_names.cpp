// The parts of DOS names that hold on every host: separators, the null
// device, program endings and wildcard patterns.
#include "platform/dos_files/dos_names.h"

#include "core/dos_text.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

struct BaseAndExtension {
  std::string_view base;
  std::string_view extension;
};

BaseAndExtension SplitAtLastDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Glob matching of one part; trailing `?` and `*` also match nothing.
bool MatchesPart(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

}  // namespace

bool IsNullDeviceName(std::string_view dosPart) {
  const std::string upper = ToUpperDos(dosPart);
  return upper == "NUL" || upper.starts_with("NUL.");
}

bool IsExecutableName(std::string_view dosName) {
  const std::string lower = ToLowerDos(SplitDosName(dosName).file);
  return lower.ends_with(".exe") || lower.ends_with(".com");
}

DosNameParts SplitDosName(std::string_view dosName) {
  std::size_t cut = dosName.size();
  while (cut > 0 && !IsSeparator(dosName[cut - 1])) --cut;
  return {std::string(dosName.substr(0, cut)), std::string(dosName.substr(cut))};
}

std::string JoinHostPath(const std::string& hostDirectory, const std::string& entry) {
  if (hostDirectory.empty()) return entry;
  if (IsSeparator(hostDirectory.back())) return hostDirectory + entry;
  return hostDirectory + "/" + entry;
}

void RefuseNameWithZeroByte(std::string_view dosName) {
  if (dosName.find('\0') != std::string_view::npos) {
    RaiseError(kPathFileAccess, ErrorSite::kNameWithZeroByte, "a file name holds a zero byte; no file can have that name");
  }
}

bool HasWildcards(std::string_view dosPart) { return dosPart.find_first_of("*?") != std::string_view::npos; }

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const std::string lowerPattern = ToLowerDos(pattern);
  const std::string lowerName = ToLowerDos(name);
  const BaseAndExtension p = SplitAtLastDot(lowerPattern);
  const BaseAndExtension n = SplitAtLastDot(lowerName);
  return MatchesPart(p.base, n.base) && MatchesPart(p.extension, n.extension);
}

}  // namespace qel
