// A small stand-in for the installer program in tests that build installers
// with the real packer: some bytes and the identity mark of an installer with
// this build's keys and an empty release block, which is all the packer
// looks for in a program.
#pragma once

#include <string>
#include <string_view>

#include "core/identity_mark.h"
#include "core/release_block.h"
#include "qel_settings.h"

namespace qel::test {

inline std::string StandInInstallerProgram(std::string_view text = "stand-in installer program\n",
                                           std::string_view subtractKey = settings::kSubtractKey,
                                           std::string_view xorKey = settings::kXorKey) {
  const IdentityMarkBytes mark = MakeIdentityMark(
      {kIdentityFormatVersion, ProgramKind::kInstaller, StepUpKeyFingerprint(subtractKey, xorKey)});
  const ReleaseBlockBytes block = EmptyReleaseBlock();
  return std::string(text) + std::string(mark.begin(), mark.end()) + std::string(block.begin(), block.end());
}

// A stand-in for a Windows program of the kit (kind kWindowsInstaller or
// kWindowsExtractor): its identity mark, and for the installer this build's
// keys and an empty release block.
inline std::string StandInWindowsProgram(ProgramKind kind) {
  const bool installer = kind == ProgramKind::kWindowsInstaller;
  const IdentityMarkBytes mark = MakeIdentityMark(
      {kIdentityFormatVersion, kind, installer ? StepUpKeyFingerprint(settings::kSubtractKey, settings::kXorKey) : 0});
  const ReleaseBlockBytes block = EmptyReleaseBlock();
  return "stand-in Windows program\n" + std::string(mark.begin(), mark.end()) +
         (installer ? std::string(block.begin(), block.end()) : std::string());
}

}  // namespace qel::test
