// A failure of the packer, its message saying what happened and what to do.
#pragma once

#include <stdexcept>

namespace qel {

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qel
