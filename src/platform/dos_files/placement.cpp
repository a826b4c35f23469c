// What both hosts' looks share.
#include "platform/dos_files/placement.h"

namespace qel {

ReplaceRefusal WhyNotReplaceable(std::string_view dosName) { return LookAtName(dosName).refusal; }

}  // namespace qel
