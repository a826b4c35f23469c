/*
 * Chooses the time stamped into archives: the fixed one, or SOURCE_DATE_EPOCH when it is set and
 * within what ZIP can hold.
 */
#include "pack/writer/archive_time.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {
namespace {

// ZIP keeps the year as seven bits counted from 1980, hence 1980 + 127 = 2107, and seconds in
// steps of two, hence the 58.
constexpr std::time_t kEarliestZipTime = 315532800;  // 1980-01-01 00:00:00 UTC
constexpr std::time_t kLatestZipTime = 4354819198;   // 2107-12-31 23:59:58 UTC

}  // namespace

std::time_t ArchiveTime() {
  const char* given = std::getenv("SOURCE_DATE_EPOCH");
  if (given == nullptr || *given == '\0') return kFixedArchiveTime;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an older error would otherwise refuse a
  // good value.
  errno = 0;
  const long long seconds = std::strtoll(given, &end, 10);
  // "12x" stops at the x and is refused; "0" passes here and fails the range test below.
  if (*end != '\0' || errno != 0 || seconds < 0) {
    throw PackError("SOURCE_DATE_EPOCH is " + QuotedName(given) +
                    ", not a whole number of seconds since 1970; set it to one (for example "
                    "the time of the last commit) or unset it");
  }
  // Held to the range, a time outside it would put another date into the
  // archive than the build asked for.
  if (seconds < kEarliestZipTime || seconds > kLatestZipTime) {
    throw PackError(std::string("SOURCE_DATE_EPOCH is ") + given +
                    ", outside the times a ZIP archive can hold (1980-01-01 to 2107-12-31, "
                    "315532800 to 4354819198 seconds since 1970); set it to a time in that range "
                    "(for example the time of the last commit) or unset it");
  }
  return static_cast<std::time_t>(seconds);
}

}  // namespace qel::pack
