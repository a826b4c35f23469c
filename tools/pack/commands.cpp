/*
 * Implements the upgr62-pack subcommands as functions that take their arguments, print help when
 * asked and return the exit status. Bad usage and failed checks leave as UsageError or PackError,
 * so the one direct return of 1 is in the listing of a file whose records break the layout. The
 * build runs the steps that cab and encode offer singly: it collects the plus files, packs them
 * into a container, zips that, enciphers the archive and joins it to the program. The result must
 * pass the same VerifyInstaller call as the verify command before it is committed. The functions
 * share no changeable state.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"
#include "pack/lib/identity_check.h"
#include "pack/lib/output_file.h"
#include "pack/lib/payload_layout.h"
#include "pack/lib/record_writer.h"
#include "pack/lib/step_up_encoder.h"
#include "plus_tree.h"
#include "qel_settings.h"
#include "verify.h"
#include "zip_file.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

// The same line opens kCabHelp, so a change to the arguments has to be made in both texts. The
// pairs below are built the same way.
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

constexpr const char* kDecodeUsage = "upgr62-pack decode IN OUT";
constexpr const char* kDecodeHelp =
    "Usage: upgr62-pack decode IN OUT\n"
    "\n"
    "Decodes the step-up file IN with the keys this packer was built with,\n"
    "into OUT, just as the installer does.\n";

// Kept on one line without a line break, because RunBuild appends it to the end of its own error
// messages.
constexpr const char* kBuildUsage =
    "upgr62-pack build --program PROGRAM --extractor PKUNZIP --plus DIR --output OUT";
constexpr const char* kBuildHelp =
    "Usage: upgr62-pack build --program PROGRAM --extractor PKUNZIP --plus DIR --output OUT\n"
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
    "and made executable; a failure leaves no OUT behind.\n";

constexpr const char* kListUsage = "upgr62-pack list [--payload | --container] FILE";
constexpr const char* kListHelp =
    "Usage: upgr62-pack list [--payload | --container] FILE\n"
    "\n"
    "Lists the records of FILE: a built installer (records behind the program)\n"
    "or a record container. For each record: its name, its length in data bytes\n"
    "and the offset of its name field. Without an option the kind of FILE is\n"
    "found out from its bytes. When the records break the layout, the offset\n"
    "where they break is named and the exit status is 1.\n";

constexpr const char* kVerifyUsage = "upgr62-pack verify FILE";
constexpr const char* kVerifyHelp =
    "Usage: upgr62-pack verify FILE\n"
    "\n"
    "Proves that the built installer FILE will work: its payload holds\n"
    "pkunzip.exe and qel62pls.cod, qel62pls.cod decodes with this build's keys\n"
    "into a sound ZIP archive (every CRC checked), and that archive's\n"
    "qel62pls.cab holds qel.mgm. Nothing is written. Exit status 0 when all\n"
    "of it holds, 1 otherwise, with what is wrong on standard error.\n";

constexpr const char* kVersionFileUsage = "upgr62-pack version-file OUT";
constexpr const char* kVersionFileHelp =
    "Usage: upgr62-pack version-file OUT\n"
    "\n"
    "Writes OUT as the version file of an installed QEL 6.2: the default\n"
    "version line this kit was built with, followed by CR LF.\n";

// Help that was asked for is a success: it goes to standard output with status 0. fputs adds no
// line break, so every help text has to end in its own.
int PrintHelp(const char* help) {
  std::fputs(help, stdout);
  return 0;
}

// The error_code overload does not throw, so a missing path and an unreadable one both end in the
// message below. is_regular_file follows symbolic links, so a link to a file passes and a
// directory does not. The role only fills the message: "input" gives: the input "x" is not a file.
void RequireRegularFile(const fs::path& path, const char* role) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw PackError(std::string("the ") + role + " \"" + path.string() +
                    "\" is not a file; check the name");
  }
}

// Only this kit's installer and extractor make an installer that works: any
// other program would never read the payload, any other extractor never
// unpack the archive, and an installer with other keys never decode it.
void RequireIdentity(const fs::path& path, ProgramKind kind, const char* role) {
  // IdentityProblem answers with a text, and an empty text means that the mark fits the kind asked
  // for. The quoted path is handed in so that the message can name the file.
  const std::string problem = IdentityProblem(FindIdentityMarkInFile(path), kind,
                                              std::string("the ") + role + " \"" + path.string() + "\"");
  if (!problem.empty()) throw PackError(problem);
}

// Finds the marker whatever its case: QEL.MGM is folded to qel.mgm before the comparison. Only A
// to Z are folded, independent of the locale, and kMarkerRecord has to be lower case for this to
// match. The whole record name is compared, so a file of that name in a subfolder, as in
// SUB\QEL.MGM, does not count.
bool IsMarker(const RecordFile& record) {
  std::string lower = record.name;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == kMarkerRecord;
}

// RunList calls this before it asks whether the layout holds, so a broken layout has to print as
// well. A negative payloadStart or endMarkerOffset stands for a position that is not known, and
// its number is left out.
void PrintLayout(const RecordLayout& layout) {
  if (!layout.payload) {
    std::printf("record container\n");
  } else if (layout.payloadStart >= 0) {
    std::printf("payload: records from offset %lld\n", static_cast<long long>(layout.payloadStart));
  } else {
    std::printf("payload\n");
  }
  // The widths match those of the rows below. They are minimums: a name longer than 40 bytes is
  // printed whole and pushes its numbers to the right.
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

// The tree is collected completely before the container is written, so a file that
// CollectRecordFiles refuses stops the command before OUT is touched.
int RunCab(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kCabHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 2, kCabUsage);
  const std::vector<RecordFile> records = CollectRecordFiles(positional[0]);
  WriteRecordContainer(positional[1], records, false);
  std::printf("%s: %zu records\n", positional[1].c_str(), records.size());
  return 0;
}

int RunEncode(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kEncodeHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 2, kEncodeUsage);
  // Done before the cipher is started, so a mistyped name is reported as such and no output is
  // begun for it.
  RequireRegularFile(positional[0], "input");
  EncipherStepUpFile(positional[0], positional[1]);
  return 0;
}

// The mirror of RunEncode: the same two paths in the same order and the same check of the input,
// with only the direction of the cipher changed.
int RunDecode(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kDecodeHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 2, kDecodeUsage);
  RequireRegularFile(positional[0], "input");
  DecipherStepUpFile(positional[0], positional[1]);
  return 0;
}

// Checks come in rising order of cost: the command line, the two programs, the plus directory.
// Only then are the intermediate files made, and OUT's name is taken last of all.
int RunBuild(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kBuildHelp);
  std::string program, extractor, plus, output;
  // Options are read in pairs of name and value, in any order. A repeated option overwrites the
  // earlier value, so the last one counts.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Points at the string that the option fills, or at nothing for an unknown name. A new option
    // needs a variable, an arm here and a place in the test for missing values.
    std::string* target = option == "--program"     ? &program
                          : option == "--extractor" ? &extractor
                          : option == "--plus"      ? &plus
                          : option == "--output"    ? &output
                                                    : nullptr;
    if (target == nullptr)
      throw UsageError("unknown argument \"" + option + "\"; usage: " + kBuildUsage);
    // Guards the step to arguments[++i] below. The value is taken whatever it looks like: in
    // "--plus --output x" the plus directory becomes "--output", and x is then refused as an
    // unknown argument.
    if (i + 1 == arguments.size())
      throw UsageError(option + " needs a value; usage: " + kBuildUsage);
    *target = arguments[++i];
  }
  // Tests for empty text, so an option given with an empty value counts as missing too.
  if (program.empty() || extractor.empty() || plus.empty() || output.empty()) {
    throw UsageError(
        std::string("--program, --extractor, --plus and --output are all needed; usage: ") +
        kBuildUsage);
  }
  // Both files are known to exist before their marks are looked for, so a wrong path is not
  // reported as a wrong program.
  RequireRegularFile(program, "program");
  RequireRegularFile(extractor, "extractor");
  RequireIdentity(program, ProgramKind::kInstaller, "program");
  RequireIdentity(extractor, ProgramKind::kExtractor, "extractor");

  // This one list serves the marker test, the container and the count printed at the end, so all
  // three speak of the same set of files.
  const std::vector<RecordFile> plusFiles = CollectRecordFiles(plus);
  if (std::none_of(plusFiles.begin(), plusFiles.end(), IsMarker)) {
    throw PackError(
        "\"" + plus + "\" holds no " + kMarkerRecord +
        ": the installer judges the upgrade by that file, so every upgrade would fail; put it into "
        "the plus directory");
  }

  // Has to stay in scope until WriteInstaller is done, because that call still reads qel62pls.cod
  // from this directory.
  const TemporaryDirectory work;
  // The constant is both the file's name here and the entry's name inside the ZIP archive, which
  // keeps the two the same.
  const fs::path cab = work.path() / kStepUpArchiveEntry;
  const fs::path zip = work.path() / "qel62pls.zip";
  const fs::path cod = work.path() / kStepUpRecord;
  // Each step reads the file that the step before it wrote: the container goes into the archive,
  // and the archive into the cipher. The order cannot be changed.
  WriteRecordContainer(cab, plusFiles, false);
  WriteSingleEntryZip(zip, kStepUpArchiveEntry, cab);
  EncipherStepUpFile(zip, cod);

  // The installer is assembled beside OUT and proved before it takes OUT's
  // place, so a vendor never finds a half-written or unsound installer there.
  CheckOutputIsNotTheExecutable(program, output);
  OutputFile installer(output, 0777);  // an executable anyone may run, as a compiler's output
  // The records are given in the order in which the help text names them: the extractor first,
  // then the enciphered archive.
  const RecordFile records[] = {{kExtractorRecord, extractor}, {kStepUpRecord, cod}};
  const std::uint32_t payloadStart = WriteInstaller(installer.fd(), program, records);
  // The bytes are read back from the temporary file, so what is proved is what was really written.
  // An exception here skips Commit, and OUT's name is never given to the failed installer.
  const std::vector<std::string> proof = VerifyInstaller(ReadWholeFile(installer.temporaryPath()));
  installer.Commit();
  std::printf("%s: payload at offset %u, %zu files of %s\n", output.c_str(), payloadStart,
              plusFiles.size(), plus.c_str());
  for (const std::string& line : proof) std::printf("  %s\n", line.c_str());
  return 0;
}

int RunList(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kListHelp);
  // kAny means that no option was given, and the kind is then chosen from what the bytes hold.
  enum class Kind { kAny, kPayload, kContainer } kind = Kind::kAny;
  std::vector<std::string> rest;
  // The options may stand before or after FILE, and when both are given the later one counts.
  // Anything else goes to TakePositional, so a misspelt option is counted as a second file name.
  for (const std::string& argument : arguments) {
    if (argument == "--payload") {
      kind = Kind::kPayload;
    } else if (argument == "--container") {
      kind = Kind::kContainer;
    } else {
      rest.push_back(argument);
    }
  }
  const std::vector<std::string> positional = TakePositional(rest, 1, kListUsage);
  const std::string& file = positional[0];
  const std::vector<std::uint8_t> bytes = ReadWholeFile(file);

  // A kind that was ruled out is not read and keeps an empty layout. The choice of shown below
  // never picks that empty one.
  const RecordLayout payload = kind != Kind::kContainer ? ReadPayloadLayout(bytes) : RecordLayout{};
  const RecordLayout container =
      kind != Kind::kPayload ? ReadContainerLayout(bytes) : RecordLayout{};
  // Without an option the payload is preferred. The container is shown only when it holds and the
  // payload does not, so a file that is neither is listed as a broken payload.
  const RecordLayout* shown =
      kind == Kind::kContainer || (kind == Kind::kAny && !payload.holds() && container.holds())
          ? &container
          : &payload;
  // Printed before the result is judged, so a damaged file still shows the records that were
  // found.
  PrintLayout(*shown);
  if (shown->holds()) return 0;

  const auto describe = [](const RecordLayout& layout) {
    return "breaks at offset " + std::to_string(layout.breakOffset) + ": " + layout.breakReason;
  };
  // Without an option this point is reached only when both readings failed: had either held, it
  // would have been the one shown. That is why both breaks can be described.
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

// The "sound" line stands after VerifyInstaller, which reports a failure by an exception, so a
// file that fails never gets that line.
int RunVerify(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kVerifyHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 1, kVerifyUsage);
  const std::vector<std::string> proof = VerifyInstaller(ReadWholeFile(positional[0]));
  std::printf("%s: sound\n", positional[0].c_str());
  for (const std::string& line : proof) std::printf("  %s\n", line.c_str());
  return 0;
}

int RunVersionFile(Arguments arguments) {
  if (AsksForHelp(arguments)) return PrintHelp(kVersionFileHelp);
  const std::vector<std::string> positional = TakePositional(arguments, 1, kVersionFileUsage);
  // A copy of the setting, because the line end is appended to it. The two bytes CR LF are written
  // out explicitly and do not depend on the platform's text mode.
  std::string content(settings::kDefaultVersionLine);
  content += "\r\n";
  // The span views content's own bytes without the closing zero, so the file is exactly the
  // version line plus two bytes. content has to live until the call returns.
  WriteFileAtomically(
      positional[0],
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  return 0;
}

}  // namespace qel::pack
