// What the user should do about each kind of problem with an entry, named
// after its cause, and the problem itself as it is reported.
#pragma once

#include <string>

namespace qel::pkunzip {

inline constexpr const char* kHintDamaged = "the archive is damaged: get a fresh copy of it";
inline constexpr const char* kHintUnsafe = "the archive may be hostile: do not use it";
inline constexpr const char* kHintKept = "run with -o to replace it";
inline constexpr const char* kHintInTheWay = "move it out of the way and unpack the archive again";
inline constexpr const char* kHintDisk = "check the free space and the permissions of the target directory";
inline constexpr const char* kHintEncrypted =
    "this extractor unpacks no encrypted entries: use a tool that asks for the password";
inline constexpr const char* kHintMethod =
    "this extractor does not support that method: unpack it with a tool that does";
inline constexpr const char* kHintTargetMissing = "make sure it exists";
inline constexpr const char* kHintArchiveName = "check its name";
inline constexpr const char* kHintNotAnArchive = "name a ZIP archive";
inline constexpr const char* kHintOthersLink = "name the place it leads to instead, if that is the one meant";

// Why an entry was not written, and the advice that goes with it.
struct Problem {
  std::string why;
  const char* hint = kHintDisk;
};

}  // namespace qel::pkunzip
