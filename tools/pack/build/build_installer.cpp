#include "pack/build/build_installer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <span>

#include "core/kit_names.h"
#include "core/pe_image.h"
#include "pack/cli.h"
#include "pack/pack_error.h"
#include "pack/proof/installer_proof.h"
#include "pack/kit_files.h"
#include "pack/shown_name.h"
#include "pack/writer/archive_time.h"
#include "pack/writer/output_file.h"
#include "pack/proof/payload_layout.h"
#include "pack/writer/record_writer.h"
#include "pack/writer/step_up_encoder.h"
#include "pack/build/plus_tree.h"
#include "pack/build/program_release.h"
#include "pack/proof/installer_release.h"
#include "pack/progress.h"
#include "pack/build/zip_file.h"
#include "pack/build/build_checks.h"
#include "pack/proof/checksum_file.h"
#include "pack/build/target_check.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

bool IsMarker(const RecordFile& record) {
  std::string lower = record.name;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == kMarkerFileName;
}

// Signing writes the PE CheckSum field, which the installer's checksum then
// counts as zero; a program whose linker filled it in would make a signed
// installer that its own checksum calls damaged. This kit's Windows programs
// leave it at zero.
void RequireSignableProgram(const fs::path& program) {
  std::ifstream in(program, std::ios::binary);
  std::array<std::uint8_t, kPeHeadBytes> head{};
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  std::error_code ignored;
  const std::optional<PeSigningFields> fields =
      ReadPeSigningFields(std::span<const std::uint8_t>(head.data(), got), fs::file_size(program, ignored));
  if (!fields) {
    throw PackError("the program " + QuotedName(program.string()) +
                    " is no Windows program, so it cannot be signed with Authenticode");
  }
  const std::uint64_t at = fields->checkSumAt;
  const bool zero = at + kPeCheckSumBytes <= got && head[at] == 0 && head[at + 1] == 0 && head[at + 2] == 0 &&
                    head[at + 3] == 0;
  if (!zero) {
    throw PackError("the program " + QuotedName(program.string()) +
                    " carries a PE checksum, which signing replaces, so a signed installer's own checksum "
                    "would not hold; build with this kit's Windows upgr62.exe, whose checksum field is 0");
  }
}

}  // namespace

BuiltInstaller BuildInstaller(const BuildRequest& request) {
  RequireReplaceableOutput(request.output);
  const ReleaseSettings release = request.release.value_or(KitReleaseSettings());
  RequireReleaseSettings(release, request.allowPlaceholder);
  ArchiveTime();  // a SOURCE_DATE_EPOCH that is no time is refused before any work
  // Only this kit's installer and extractor, both of one system, make an
  // installer that works: any other program would never read the payload,
  // any other extractor never unpack the archive, and an installer with
  // other keys never decode it.
  if (!request.program.empty()) RequireRegularFile(request.program, "program");
  const ChosenTarget target = ChooseTarget(request.target, request.program);
  const fs::path program = request.program.empty()
                               ? FindKitFile(KitProgramName(target.target), "--program", target.target)
                               : request.program;
  const fs::path extractor = request.extractor.empty()
                                 ? FindKitFile(kExtractorFileName, "--extractor", target.target)
                                 : request.extractor;
  RequireRegularFile(extractor, "extractor");
  RequireTargetPrograms(target, program, extractor);
  const std::optional<std::uint64_t> releaseBlock = FindReleaseBlockInFile(program);
  if (!releaseBlock) {
    throw PackError("the program " + QuotedName(program.string()) +
                    " carries no release block, so the installer could not carry its settings and "
                    "checksum; use the installer program upgr62 of this kit");
  }

  if (request.authenticode) RequireSignableProgram(program);
  CheckedInputs inputs = CheckBuildInputs({.plus = request.plus,
                                                              .output = request.output,
                                                              .program = program,
                                                              .extractor = extractor,
                                                              .strict = request.strict,
                                                              .quiet = request.quiet,
                                                              .excludePatterns = request.excludePatterns,
                                                              .treeWarnings = request.treeWarnings});
  const std::vector<RecordFile>& plusFiles = inputs.plusFiles;
  if (std::none_of(plusFiles.begin(), plusFiles.end(), IsMarker)) {
    throw PackError(
        QuotedName(request.plus.string()) + " holds no " + kMarkerFileName +
        ": the installer judges the upgrade by that file, so every upgrade would fail; put it into "
        "the plus directory");
  }

  std::uint64_t plusBytes = 0;
  for (const RecordFile& file : plusFiles) {
    std::error_code ignored;
    const auto size = fs::file_size(file.dataFile, ignored);
    plusBytes += ignored ? 0 : size;
  }
  const TemporaryDirectory work;
  const fs::path cab = work.path() / kContainerFileName;
  const fs::path zip = work.path() / kStepUpArchiveFileName;
  const fs::path cod = work.path() / kStepUpFileName;
  {
    ProgressLine line(request.showProgress, "packing  ", plusBytes, plusFiles.size());
    WriteRecordContainer(cab, plusFiles, false, [&](std::uint64_t bytes) { line.Add(bytes, 1); });
  }
  {
    ProgressLine line(request.showProgress, "zipping  ", fs::file_size(cab), 0);
    WriteSingleEntryZip(zip, kContainerFileName, cab);
    line.Set(fs::file_size(cab), 0);
  }
  {
    ProgressLine line(request.showProgress, "enciphering", fs::file_size(zip), 0);
    EncipherStepUpFile(zip, cod);
    line.Set(fs::file_size(zip), 0);
  }

  // The installer is assembled beside OUT and proved before it takes OUT's
  // place, so a vendor never finds a half-written or unsound installer there.
  CheckOutputIsNotTheExecutable(program, request.output);
  OutputFile installer(request.output, 0777);  // an executable anyone may run, as a compiler's output
  const RecordFile records[] = {{kExtractorFileName, extractor}, {kStepUpFileName, cod}};
  BuiltInstaller built;
  built.payloadStart = WriteInstaller(installer.fd(), program, records);
  built.checksum = FillReleaseBlock(installer.fd(), static_cast<std::uint64_t>(lseek(installer.fd(), 0, SEEK_END)),
                                    *releaseBlock, release);
  built.plusFiles = plusFiles.size();
  built.leftOut = std::move(inputs.leftOut);
  VerifyProgressLine verifying(request.showProgress);
  built.proof = VerifyInstaller(installer.temporaryPath(), true, &verifying).proof;
  if (request.authenticode) {
    SignWithAuthenticode(installer.fd(), installer.temporaryPath(), *request.authenticode);
    const std::optional<AuthenticodeCheck> check = CheckAuthenticode(installer.temporaryPath());
    if (!check) throw PackError("osslsigncode left the installer unsigned; check its version");
    built.proof.push_back(AuthenticodeLine(installer.temporaryPath(), *check));
  }
  installer.Commit();
  built.sha256 = WriteChecksumFile(request.output);
  if (!request.gpgKey.empty()) {
    const std::string signer = WriteDetachedSignature(request.output, request.gpgKey);
    built.proof.push_back("OpenPGP: signed by " + signer + " in " +
                          ShownName(DetachedSignaturePath(request.output).filename().string()));
  }
  return built;
}

}  // namespace qel::pack
