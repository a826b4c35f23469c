// UTF-8, as the program holds host paths and texts, and UTF-16, as the
// system's wide calls take them: one conversion for the installer, the
// extractor and the vendor's tools.
#pragma once

#include <string>
#include <string_view>

namespace qel::win32 {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace qel::win32
