// Readable names for the cases of a parameterised test, for the name
// generator argument of INSTANTIATE_TEST_SUITE_P: without one a case is
// named by its index and shown as the bytes of its parameter.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace qel::test {

// A test name from a case's description: letters and digits kept, every run
// of anything else one '_' (test names may hold nothing else).
std::string CaseName(std::string_view description);

// A test name that spells a text out, for cases that are only data (file
// names, patterns, box texts): letters and digits kept, every other
// character named ('.' dot, '\\' backslash, '*' star, '|' bar, ...; a byte
// outside ASCII as xHH), the parts joined by '_'.
std::string SpelledName(std::string_view text);

// Cases of a parameterised test are shown by their name or label, not as
// the bytes of the parameter. A test file brings this in beside its tables
// with `using test::PrintTo;`, so that the printer finds it with the case.
template <typename Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}
template <typename Case>
  requires requires(const Case& c) { c.label; }
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.label;
}

// The name generator for tables whose cases describe themselves in a member,
// e.g. NameFromMember<&PrintCase::what>{}.
template <auto Member>
struct NameFromMember {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseName(info.param.*Member);
  }
};

}  // namespace qel::test
