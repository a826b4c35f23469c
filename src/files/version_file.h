// The product's version file qel.vrs: one line, CR LF.
#pragma once

#include <string>
#include <string_view>

namespace qel {

std::string ReadVersionLine();
void WriteVersionLine(std::string_view versionLine);

}  // namespace qel
