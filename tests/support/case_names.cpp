/*
 * Turns free text into test names: CaseName folds what is not a letter or digit into gaps,
 * SpelledName puts a word in its place, and both return "empty" rather than a blank name.
 */
#include "support/case_names.h"

#include <cstdio>

namespace qel::test {
namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string SpelledCharacter(char c) {
  switch (c) {
    case '.': return "dot";
    case '\\': return "backslash";
    case '/': return "slash";
    case '*': return "star";
    case '?': return "query";
    case '|': return "bar";
    case ' ': return "blank";
    case '-': return "dash";
    case ':': return "colon";
    default: {
      char hex[4];
      // Without the cast to unsigned char a negative char would print as a long sign-extended
      // number; byte 0xE4 gives "xE4", which with its terminator just fills the buffer.
      std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      return hex;
    }
  }
}

}  // namespace

std::string CaseName(std::string_view description) {
  std::string name;
  bool gap = false;
  for (const char c : description) {
    if (!IsLetterOrDigit(c)) {
      gap = true;
      continue;
    }
    // A gap is written only when a later letter or digit arrives, so "a, b!" gives "a_b".
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name.empty() ? "empty" : name;
}

std::string SpelledName(std::string_view text) {
  std::string name;
  bool inWord = false;
  for (const char c : text) {
    if (IsLetterOrDigit(c)) {
      if (!inWord && !name.empty()) name += '_';
      name += c;
      inWord = true;
    } else {
      if (!name.empty()) name += '_';
      name += SpelledCharacter(c);
      inWord = false;
    }
  }
  return name.empty() ? "empty" : name;
}

}  // namespace qel::test
