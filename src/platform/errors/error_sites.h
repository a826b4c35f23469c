// Every place of the program that raises a run-time error, with the number
// the error report shows after "pgm-ctr:". A number names one place only, so
// a report tells where it came from, and it never changes when code moves
// around it: a new place takes a new number, and the number of a place that
// goes is not given again. The places are grouped by what they do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel {

#define QEL_ERROR_SITES(SITE) \
  /* The console and the keyboard */ \
  SITE(kScreenOffset, 101) \
  SITE(kColour, 102) \
  SITE(kCursorPosition, 103) \
  SITE(kFunctionKey, 104) \
  /* File numbers */ \
  SITE(kSlotNumberRange, 201) \
  SITE(kSlotNotOpen, 202) \
  SITE(kNoFreeFileNumber, 203) \
  SITE(kOpenNumberRange, 204) \
  SITE(kOpenNumberInUse, 205) \
  SITE(kCloseNumberRange, 206) \
  SITE(kReplaceNumberRange, 207) \
  SITE(kReplaceNumberInUse, 208) \
  /* Opening files */ \
  SITE(kOpenStat, 301) \
  SITE(kOpenForReading, 302) \
  SITE(kReadDirectory, 303) \
  SITE(kOpenForWriting, 304) \
  SITE(kWriteReadOnly, 305) \
  SITE(kEmptyForOutput, 306) \
  SITE(kOpenForBinary, 307) \
  SITE(kOpenBinaryReadOnly, 308) \
  SITE(kBinaryDirectory, 309) \
  SITE(kOpenNotRegular, 310) \
  /* Reading, writing and positions */ \
  SITE(kHostRead, 401) \
  SITE(kHostWriteShort, 402) \
  SITE(kHostWrite, 403) \
  SITE(kHostLength, 404) \
  SITE(kBinaryWrongMode, 405) \
  SITE(kBinaryNotPermitted, 406) \
  SITE(kTextWriteWrongMode, 407) \
  SITE(kLineReadWrongMode, 408) \
  SITE(kLineReadPastEnd, 409) \
  SITE(kEndOfFileWrongMode, 410) \
  SITE(kNegativePosition, 411) \
  SITE(kNegativeCopy, 412) \
  SITE(kHostCopy, 413) \
  /* Replacing files */ \
  SITE(kReplaceNamesDirectory, 501) \
  SITE(kReplaceDirectory, 502) \
  SITE(kReplaceReadOnly, 503) \
  SITE(kReplaceUnreachable, 504) \
  SITE(kReplaceTemporary, 505) \
  SITE(kCommitNotReplacement, 506) \
  SITE(kCommitDirectory, 507) \
  SITE(kCommitReadOnly, 508) \
  SITE(kCommitRename, 509) \
  SITE(kAbandonNotReplacement, 510) \
  SITE(kCommitSyncDirectory, 511) \
  SITE(kSyncFileSystem, 512) \
  /* Directories and deleting */ \
  SITE(kListDirectory, 601) \
  SITE(kDeleteDirectoryMissing, 602) \
  SITE(kDeleteNullDevice, 603) \
  SITE(kDeleteNoMatch, 604) \
  SITE(kDeleteReadOnly, 605) \
  SITE(kDelete, 606) \
  SITE(kMakeDirectoryNoName, 607) \
  SITE(kMakeDirectoryNullDevice, 608) \
  SITE(kMakeDirectoryExists, 609) \
  SITE(kMakeDirectory, 610) \
  SITE(kAnotherUpgradeRunning, 611) \
  /* Names */ \
  SITE(kNameWithZeroByte, 701) \
  /* The run */ \
  SITE(kOutOfMemory, 801) \
  /* The files on Windows only */ \
  SITE(kWriteDirectory, 901) \

enum class ErrorSite : std::uint16_t {
#define QEL_ERROR_SITE_ENUMERATOR(name, number) name = number,
  QEL_ERROR_SITES(QEL_ERROR_SITE_ENUMERATOR)
#undef QEL_ERROR_SITE_ENUMERATOR
};

namespace error_sites {

inline constexpr std::array kNumbers = {
#define QEL_ERROR_SITE_NUMBER(name, number) number,
    QEL_ERROR_SITES(QEL_ERROR_SITE_NUMBER)
#undef QEL_ERROR_SITE_NUMBER
};

constexpr bool AllDistinct() {
  for (std::size_t i = 0; i < kNumbers.size(); ++i) {
    for (std::size_t j = i + 1; j < kNumbers.size(); ++j) {
      if (kNumbers[i] == kNumbers[j]) return false;
    }
  }
  return true;
}

static_assert(AllDistinct(), "two places of the program share an error-report number");

}  // namespace error_sites
}  // namespace qel
