#include <algorithm>
#include <cstdio>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "pack/cli.h"
#include "pack/dry_run.h"
#include "pack/kit_files.h"
#include "pack/lib/archive_time.h"
#include "pack/lib/dos_name_rules.h"
#include "pack/lib/identity_check.h"
#include "pack/lib/output_file.h"
#include "pack/lib/payload_layout.h"
#include "pack/lib/record_writer.h"
#include "pack/lib/step_up_encoder.h"
#include "pack/plus_tree.h"
#include "pack/progress.h"
#include "qel_settings.h"
#include "pack/installer_proof.h"
#include "pack/zip_file.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCabUsage = "upgr62-pack cab DIR OUT";
constexpr const char* kCabHelp =
    "Usage: upgr62-pack cab DIR OUT\n"
    "\n"
    "Writes the record container OUT from every regular file below DIR. Each\n"
    "record is named by the file's path below DIR with \\ between the levels;\n"
    "the records are in byte order of their names, except that qel.mgm comes\n"
    "last: the installer judges the upgrade by that file, so it must be written\n"
    "only after all the others. Symbolic links and special files are refused,\n"
    "and so is a name the installer could not write.\n";

constexpr const char* kEncodeUsage = "upgr62-pack encode IN OUT";
constexpr const char* kEncodeHelp =
    "Usage: upgr62-pack encode IN OUT\n"
    "\n"
    "Enciphers IN with the step-up cipher and the keys this packer was built\n"
    "with, into OUT (as many bytes as IN). The installer built with the same\n"
    "keys decodes OUT back into IN.\n";

constexpr const char* kDecodeUsage = "upgr62-pack decode [--raw] IN OUT";
constexpr const char* kDecodeHelp =
    "Usage: upgr62-pack decode [--raw] IN OUT\n"
    "\n"
    "Decodes the step-up file IN with the keys this packer was built with,\n"
    "into OUT, just as the installer does. When the result would not be a ZIP\n"
    "archive (IN is no step-up file, or was enciphered with other keys),\n"
    "nothing is written and the exit status is 1, unless --raw asks for the\n"
    "decoded bytes whatever they are.\n";

constexpr const char* kBuildUsage =
    "upgr62-pack build [-q] [--program PROGRAM] [--extractor PKUNZIP] --plus DIR --output OUT";
constexpr const char* kBuildHelp =
    "Usage: upgr62-pack build [-q] [--program PROGRAM] [--extractor PKUNZIP] --plus DIR --output OUT\n"
    "\n"
    "PROGRAM must be the installer program upgr62 and PKUNZIP the extractor\n"
    "pkunzip.exe of this kit, PROGRAM built with the same cipher keys as this\n"
    "packer: each carries an identity mark that is checked. The names below\n"
    "DIR must be ones the installer can keep: in code page 437, no two equal\n"
    "but for case (files and folders alike), no DOS device names (NUL, CON,\n"
    "PRN, AUX, COM1-COM9, LPT1-LPT9, with any extension) at any level, no\n"
    "trailing dot or blank, and at the top none of the installer's own names\n"
    "(upgr62.exe, pkunzip.exe, qel62pls.cod, qel62pls.zip, qel62pls.cab,\n"
    "qel.vrs). An existing OUT that is not a regular file is left untouched.\n"
    "\n"
    "Builds the installer OUT:\n"
    "  1. qel62pls.cab, a record container of every file below DIR (the plus\n"
    "     edition; DIR must hold qel.mgm, the file the installer judges the\n"
    "     upgrade by);\n"
    "  2. qel62pls.zip, a ZIP archive holding qel62pls.cab (deflated);\n"
    "  3. qel62pls.cod, that archive enciphered with this build's keys;\n"
    "  4. OUT: a copy of PROGRAM followed by the records pkunzip.exe (the file\n"
    "     PKUNZIP) and qel62pls.cod, the end marker and the payload start.\n"
    "OUT is verified as \"upgr62-pack verify\" does, then put in place whole\n"
    "and made executable; a failure leaves no OUT behind. The same inputs give\n"
    "the same bytes: the archive's time is SOURCE_DATE_EPOCH when set, else\n"
    "2000-01-01 UTC. On a terminal, progress is shown on standard error;\n"
    "-q (--quiet) silences it.\n"
    "\n"
    "PROGRAM and PKUNZIP default to the kit's own upgr62 and pkunzip.exe: in an\n"
    "installed kit those in BIN/" QEL_KIT_DIR_FROM_BIN ", BIN being the packer's\n"
    "directory; in a build tree those beside the packer.\n";

constexpr const char* kListUsage = "upgr62-pack list [--payload | --container] FILE";
constexpr const char* kListHelp =
    "Usage: upgr62-pack list [--payload | --container] FILE\n"
    "\n"
    "Lists the records of FILE: a built installer (records behind the program)\n"
    "or a record container. For each record: its name, its length in data bytes\n"
    "and the offset of its name field. Without an option the kind of FILE is\n"
    "found out from its bytes. When the records break the layout, the offset\n"
    "where they break is named and the exit status is 1.\n";

constexpr const char* kVerifyUsage = "upgr62-pack verify [-q] FILE";
constexpr const char* kVerifyHelp =
    "Usage: upgr62-pack verify [-q] FILE\n"
    "\n"
    "Proves that the built installer FILE will work: its program is this\n"
    "kit's installer with the key fingerprint of the keys this packer decodes\n"
    "with, its payload holds this kit's pkunzip.exe and qel62pls.cod,\n"
    "qel62pls.cod decodes with those keys into a sound ZIP archive (every CRC\n"
    "checked), and that archive's qel62pls.cab holds qel.mgm and only names\n"
    "the installer can keep (see \"upgr62-pack build --help\"). Nothing is\n"
    "written; the file is streamed. Exit status 0 when all of it holds, 1\n"
    "otherwise, with what is wrong on standard error. On a terminal, progress\n"
    "is shown on standard error; -q (--quiet) silences it. \"upgr62-pack try\"\n"
    "runs the installer itself.\n";

constexpr const char* kContentsUsage = "upgr62-pack contents [-q] FILE";
constexpr const char* kContentsHelp =
    "Usage: upgr62-pack contents [-q] FILE\n"
    "\n"
    "Lists the plus files inside the built installer FILE, as the installer\n"
    "will write them: name, size in bytes and CRC-32. FILE is proved as\n"
    "\"upgr62-pack verify\" does first. Nothing is written. On a terminal,\n"
    "progress is shown on standard error; -q (--quiet) silences it.\n";

constexpr const char* kTryUsage = "upgr62-pack try [--timeout SECONDS] FILE";
constexpr const char* kTryHelp =
    "Usage: upgr62-pack try [--timeout SECONDS] FILE\n"
    "\n"
    "A dry run of the built installer FILE, as a user would make it: FILE is\n"
    "copied into a scratch QEL 6.2 directory and started there on a\n"
    "pseudo-terminal of 80 x 25; it is answered 1 at the menu, y to the\n"
    "disk-space question and a key at the final message. Afterwards every\n"
    "plus file must be there with its bytes, qel62pls.cab, qel62pls.cod and\n"
    "qel62pls.zip gone, pkunzip.exe and qel.mgm there, and qel.vrs must hold\n"
    "the plus version line. What differs is named on standard error, with the\n"
    "last screen, and the exit status is 1. A run longer than SECONDS (120\n"
    "unless given) is ended. The scratch directory is removed in every case.\n";

constexpr const char* kVersionFileUsage = "upgr62-pack version-file OUT";
constexpr const char* kVersionFileHelp =
    "Usage: upgr62-pack version-file OUT\n"
    "\n"
    "Writes OUT as the version file of an installed QEL 6.2: the default\n"
    "version line this kit was built with, followed by CR LF.\n";

int PrintHelp(const char* help) {
  std::fputs(help, stdout);
  return 0;
}

void RequireRegularFile(const fs::path& path, const char* role) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw PackError(std::string("the ") + role + " \"" + path.string() +
                    "\" is not a file; check the name");
  }
}

// Whether the first bytes of the step-up file decode into the signature of
// a ZIP archive (a local file header, or the end record of an empty one).
bool DecodesIntoZip(const fs::path& stepUpFile) {
  std::ifstream in(stepUpFile, std::ios::binary);
  std::array<std::uint8_t, 4> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  if (in.gcount() != static_cast<std::streamsize>(head.size())) return false;
  DecipherStepUp(head);
  return head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

// Only this kit's installer and extractor make an installer that works: any
// other program would never read the payload, any other extractor never
// unpack the archive, and an installer with other keys never decode it.
void RequireIdentity(const fs::path& path, ProgramKind kind, const char* role) {
  const std::string problem = IdentityProblem(FindIdentityMarkInFile(path), kind,
                                              std::string("the ") + role + " \"" + path.string() + "\"");
  if (!problem.empty()) throw PackError(problem);
}

bool IsMarker(const RecordFile& record) {
  std::string lower = record.name;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == kMarkerFileName;
}

void PrintLayout(const RecordLayout& layout) {
  if (!layout.payload) {
    std::printf("record container\n");
  } else if (layout.payloadStart >= 0) {
    std::printf("payload: records from offset %lld\n", static_cast<long long>(layout.payloadStart));
  } else {
    std::printf("payload\n");
  }
  std::printf("%-40s %12s %12s\n", "name", "length", "offset");
  for (const RecordInLayout& record : layout.records) {
    std::printf("%-40s %12lld %12lld\n", PrintableRecordName(record.name).c_str(),
                static_cast<long long>(record.length), static_cast<long long>(record.offset));
  }
  if (layout.endMarkerOffset >= 0) {
    std::printf("end marker at offset %lld\n", static_cast<long long>(layout.endMarkerOffset));
  }
}

}  // namespace

int RunCab(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kCabHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 2, kCabUsage);
  RequireReplaceableOutput(positional[1]);
  const std::vector<RecordFile> records = CollectRecordFiles(positional[0]);
  WriteRecordContainer(positional[1], records, false);
  std::printf("%s: %zu records\n", positional[1].c_str(), records.size());
  return 0;
}

int RunEncode(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kEncodeHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 2, kEncodeUsage);
  RequireRegularFile(positional[0], "input");
  RequireReplaceableOutput(positional[1]);
  EncipherStepUpFile(positional[0], positional[1]);
  return 0;
}

int RunDecode(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kDecodeHelp);
  constexpr KnownOption kOptions[] = {{"--raw"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kDecodeUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 2, kDecodeUsage);
  RequireRegularFile(positional[0], "input");
  RequireReplaceableOutput(positional[1]);
  if (!parsed.Has("--raw") && !DecodesIntoZip(positional[0])) {
    throw PackError("\"" + positional[0] +
                    "\" does not decode into a ZIP archive with this packer's keys: it is not a "
                    "step-up file, or it was enciphered with other keys. Nothing was written; "
                    "give --raw to write the decoded bytes anyway");
  }
  DecipherStepUpFile(positional[0], positional[1]);
  return 0;
}

int RunBuild(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kBuildHelp);
  constexpr KnownOption kOptions[] = {{"--program", true},
                                     {"--extractor", true},
                                     {"--plus", true},
                                     {"--output", true},
                                     {"--quiet", false, "-q"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kBuildUsage);
  if (!parsed.positional.empty()) {
    throw UsageError("unknown argument \"" + parsed.positional.front() + "\"; usage: " +
                     kBuildUsage);
  }
  std::string program = parsed.Value("--program");
  std::string extractor = parsed.Value("--extractor");
  const std::string plus = parsed.Value("--plus");
  const std::string output = parsed.Value("--output");
  if (plus.empty() || output.empty()) {
    throw UsageError(std::string("--plus and --output are both needed; usage: ") + kBuildUsage);
  }
  RequireReplaceableOutput(output);
  ArchiveTime();  // a SOURCE_DATE_EPOCH that is no time is refused before any work
  if (program.empty()) program = FindKitFile("upgr62", "--program").string();
  if (extractor.empty()) extractor = FindKitFile(kExtractorFileName, "--extractor").string();
  RequireRegularFile(program, "program");
  RequireRegularFile(extractor, "extractor");
  RequireIdentity(program, ProgramKind::kInstaller, "program");
  RequireIdentity(extractor, ProgramKind::kExtractor, "extractor");

  const std::vector<RecordFile> plusFiles = CollectRecordFiles(plus);
  if (std::none_of(plusFiles.begin(), plusFiles.end(), IsMarker)) {
    throw PackError(
        "\"" + plus + "\" holds no " + kMarkerFileName +
        ": the installer judges the upgrade by that file, so every upgrade would fail; put it into "
        "the plus directory");
  }

  const bool showProgress = ProgressWanted(parsed.Has("--quiet"));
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
    ProgressLine line(showProgress, "packing  ", plusBytes, plusFiles.size());
    WriteRecordContainer(cab, plusFiles, false, [&](std::uint64_t bytes) { line.Add(bytes, 1); });
  }
  {
    ProgressLine line(showProgress, "zipping  ", fs::file_size(cab), 0);
    WriteSingleEntryZip(zip, kContainerFileName, cab);
    line.Set(fs::file_size(cab), 0);
  }
  {
    ProgressLine line(showProgress, "enciphering", fs::file_size(zip), 0);
    EncipherStepUpFile(zip, cod);
    line.Set(fs::file_size(zip), 0);
  }

  // The installer is assembled beside OUT and proved before it takes OUT's
  // place, so a vendor never finds a half-written or unsound installer there.
  CheckOutputIsNotTheExecutable(program, output);
  OutputFile installer(output, 0777);  // an executable anyone may run, as a compiler's output
  const RecordFile records[] = {{kExtractorFileName, extractor}, {kStepUpFileName, cod}};
  const std::uint32_t payloadStart = WriteInstaller(installer.fd(), program, records);
  VerifyProgressLine verifying(showProgress);
  const std::vector<std::string> proof =
      VerifyInstaller(installer.temporaryPath(), true, &verifying).proof;
  installer.Commit();
  std::printf("%s: payload at offset %u, %zu files of %s\n", output.c_str(), payloadStart,
              plusFiles.size(), plus.c_str());
  for (const std::string& line : proof) std::printf("  %s\n", line.c_str());
  return 0;
}

int RunList(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kListHelp);
  constexpr KnownOption kOptions[] = {{"--payload"}, {"--container"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kListUsage);
  if (parsed.Has("--payload") && parsed.Has("--container")) {
    throw UsageError(std::string("--payload and --container exclude each other; usage: ") +
                     kListUsage);
  }
  enum class Kind { kAny, kPayload, kContainer } kind = parsed.Has("--payload")     ? Kind::kPayload
                                                        : parsed.Has("--container") ? Kind::kContainer
                                                                                    : Kind::kAny;
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kListUsage);
  const std::string& file = positional[0];
  const std::vector<std::uint8_t> bytes = ReadWholeFile(file);

  const RecordLayout payload = kind != Kind::kContainer ? ReadPayloadLayout(bytes) : RecordLayout{};
  const RecordLayout container =
      kind != Kind::kPayload ? ReadContainerLayout(bytes) : RecordLayout{};
  const RecordLayout* shown =
      kind == Kind::kContainer || (kind == Kind::kAny && !payload.holds() && container.holds())
          ? &container
          : &payload;
  PrintLayout(*shown);
  if (shown->holds()) return 0;

  const auto describe = [](const RecordLayout& layout) {
    return "breaks at offset " + std::to_string(layout.breakOffset) + ": " + layout.breakReason;
  };
  if (kind == Kind::kAny) {
    std::fprintf(stderr,
                 "upgr62-pack: \"%s\" is neither a built installer nor a record container: as an "
                 "installer's "
                 "payload it %s; as a record container it %s. It was not made by this packer or is "
                 "damaged.\n",
                 file.c_str(), describe(payload).c_str(), describe(container).c_str());
  } else {
    std::fprintf(stderr,
                 "upgr62-pack: %s \"%s\" %s; it was not made by this packer or is damaged.\n",
                 shown->payload ? "the payload of" : "the record container", file.c_str(),
                 describe(*shown).c_str());
  }
  return 1;
}

int RunVerify(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kVerifyHelp);
  constexpr KnownOption kOptions[] = {{"--quiet", false, "-q"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kVerifyUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kVerifyUsage);
  RequireRegularFile(positional[0], "installer");
  VerifyProgressLine verifying(ProgressWanted(parsed.Has("--quiet")));
  const std::vector<std::string> proof = VerifyInstaller(positional[0], true, &verifying).proof;
  std::printf("%s: sound\n", positional[0].c_str());
  for (const std::string& line : proof) std::printf("  %s\n", line.c_str());
  return 0;
}

int RunContents(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kContentsHelp);
  constexpr KnownOption kOptions[] = {{"--quiet", false, "-q"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kContentsUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kContentsUsage);
  RequireRegularFile(positional[0], "installer");
  VerifyProgressLine verifying(ProgressWanted(parsed.Has("--quiet")));
  const VerifiedInstaller verified = VerifyInstaller(positional[0], true, &verifying);
  std::printf("%-50s %12s %8s\n", "name", "size", "crc-32");
  std::uint64_t total = 0;
  for (const PlusFile& file : verified.plusFiles) {
    // Padded by characters, not bytes, so that names beyond ASCII line up.
    std::string name = ShowRecordNameAsUtf8(file.name);
    const auto characters = static_cast<std::size_t>(
        std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    if (characters < 50) name.append(50 - characters, ' ');
    std::printf("%s %12llu %08x\n", name.c_str(), static_cast<unsigned long long>(file.length),
                file.crc32);
    total += file.length;
  }
  std::printf("%zu files, %llu bytes\n", verified.plusFiles.size(),
              static_cast<unsigned long long>(total));
  return 0;
}

int RunTry(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kTryHelp);
  constexpr KnownOption kOptions[] = {{"--timeout", true}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kTryUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kTryUsage);
  int timeout = 120;
  if (parsed.Has("--timeout")) {
    const std::string text = parsed.Value("--timeout");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 1 || value > 86400) {
      throw UsageError("--timeout takes whole seconds from 1 to 86400, not \"" + text + "\"");
    }
    timeout = static_cast<int>(value);
  }
  RequireRegularFile(positional[0], "installer");
  // What the upgrade must deliver comes from the installer's own container;
  // whether its program and extractor deliver it is what the run shows.
  const VerifiedInstaller verified = VerifyInstaller(positional[0], false);
  const DryRunResult result = DryRunInstaller(positional[0], verified.plusFiles, timeout);
  for (const std::string& step : result.steps) std::printf("  %s\n", step.c_str());
  if (!result.differences.empty()) {
    std::fprintf(stderr, "upgr62-pack try: the dry run of \"%s\" did not upgrade as it must:\n",
                 positional[0].c_str());
    try {
      VerifyInstaller(positional[0]);
    } catch (const PackError& error) {
      std::fprintf(stderr, "  verify finds: %s\n", error.what());
    }
    for (const std::string& difference : result.differences) {
      std::fprintf(stderr, "  %s\n", difference.c_str());
    }
    std::fprintf(stderr, "Build the installer again with this kit's programs, and run "
                         "\"upgr62-pack verify\" on it.\n");
    return 1;
  }
  std::printf("%s: the dry run upgraded a QEL 6.2 directory: %zu plus files arrived whole, the "
              "temporary files are gone, qel.vrs holds the plus version line\n",
              positional[0].c_str(), verified.plusFiles.size());
  return 0;
}

int RunVersionFile(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kVersionFileHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 1, kVersionFileUsage);
  RequireReplaceableOutput(positional[0]);
  std::string content(settings::kDefaultVersionLine);
  content += "\r\n";
  WriteFileAtomically(
      positional[0],
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  return 0;
}

}  // namespace qel::pack
