// The names of the files the installer and the packer must agree on: what
// the installer is called, the records its payload carries, the temporaries
// the upgrade makes and removes, the marker that proves it and the version
// file it writes. All of them lie in the product's directory.
#pragma once

#include <array>
#include <string_view>

namespace qel {

inline constexpr char kInstallerFileName[] = "upgr62.exe";
// The first record of the payload, run by the installer to unpack the
// step-up archive.
inline constexpr char kExtractorFileName[] = "pkunzip.exe";
// The second record: the step-up archive enciphered.
inline constexpr char kStepUpFileName[] = "qel62pls.cod";
// The step-up file decoded: a ZIP archive holding the container.
inline constexpr char kStepUpArchiveFileName[] = "qel62pls.zip";
// The record container of the plus edition's files, the archive's one entry.
inline constexpr char kContainerFileName[] = "qel62pls.cab";
// The plus edition's file whose presence after the extraction proves it.
inline constexpr char kMarkerFileName[] = "qel.mgm";
inline constexpr char kVersionFileName[] = "qel.vrs";

// The files the installer writes, runs and deletes in its own directory; a
// plus file of one of these names would be overwritten or deleted by it.
inline constexpr std::array<std::string_view, 6> kInstallerOwnFileNames = {
    kInstallerFileName,     kExtractorFileName, kStepUpFileName,
    kStepUpArchiveFileName, kContainerFileName, kVersionFileName};

}  // namespace qel
