// The names a plus edition may use. A record name reaches the installer in
// code page 437 and is written through DOS: case does not tell names apart,
// device names reach the device, trailing dots and blanks are dropped, and
// the installer's own files sit at the top of its directory. A set of names
// that breaks any of these would lose files while the user is told that the
// upgrade worked, so the packer refuses it.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::pack {

// The record name (code page 437, `\` between the levels) of a file at
// `relative` below the plus tree, whose levels are in the host's UTF-8.
// Throws PackError naming `shownPath` when a character has no code page 437
// byte.
std::string RecordNameFromHostPath(const std::filesystem::path& relative,
                                   const std::string& shownPath);

// How a record name is shown in a message.
using ShowRecordName = std::function<std::string(std::string_view recordName)>;

// The record name in UTF-8, `\` kept.
std::string ShowRecordNameAsUtf8(std::string_view recordName);

// Why the installer cannot write every one of these record names as a file
// of its own, or an empty string when it can: a device name at any level,
// a level ending in a dot or a blank, one of the installer's own names at the
// top, two names equal under DOS case folding (files and folders alike), a
// name used for a file and a folder, or a name given twice.
std::string RecordNameSetProblem(std::span<const std::string> recordNames,
                                 const ShowRecordName& show = ShowRecordNameAsUtf8);
// Every such problem, in the order of the names, each named once (a folder
// that breaks a rule once, not once for each of its files).
std::vector<std::string> RecordNameSetProblems(std::span<const std::string> recordNames,
                                               const ShowRecordName& show = ShowRecordNameAsUtf8);

}  // namespace qel::pack
