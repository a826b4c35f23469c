// The build of an installer as a function, without starting a process: it
// proves what it built, refuses before it writes, builds for its target and
// never mixes the systems, and names every problem of one build at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pack/build/build_installer.h"
#include "pack/kit_files.h"
#include "pack/proof/installer_proof.h"
#include "pack/pack_error.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"
#include "support/child_process.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using pack::BuildInstaller;
using pack::BuildRequest;
using pack::BuiltInstaller;

// A plus edition, a stand-in installer program and the kit's extractor in
// the current directory.
BuildRequest MakeBuildInputs() {
  // The paths are relative, so a caller needs its ScratchDir first; without one the tree would
  // land in whatever directory the test runs from.
  fs::create_directories("plus/data");
  WriteHostFile("plus/qel.mgm", "marker");
  // 70000 bytes is more than 65535, so the size of this file does not fit in 16 bits.
  WriteHostFile("plus/qel.exe", std::string(70000, 'x'));
  WriteHostFile("plus/data/ledger.dat", "ledger");
  WriteHostFile("program", StandInInstallerProgram());
  // Designated initialisers must follow the order in which BuildRequest declares its members. What
  // is not named here, such as target and strict, keeps its default until a test sets it.
  return {.plus = "plus", .output = "upgr62.exe", .program = "program",
          .extractor = KitProgram("pkunzip.exe"), .showProgress = false, .release = std::nullopt,
          .allowPlaceholder = true};
}

// The built file is judged twice: by what BuildInstaller reports, and by VerifyInstaller reading
// the finished file again from the disk.
TEST(BuildInstallerTest, BuildsAnInstallerThatProvesSound) {
  const ScratchDir scratch;
  const BuiltInstaller built = BuildInstaller(MakeBuildInputs());

  // The payload is appended straight behind the program, so it starts at the program's own length.
  EXPECT_EQ(built.payloadStart, fs::file_size("program"));
  // The marker, qel.exe and data/ledger.dat make three; the folder data is not counted.
  EXPECT_EQ(built.plusFiles, 3u);
  ASSERT_FALSE(built.proof.empty());
  const pack::VerifiedInstaller verified = pack::VerifyInstaller("upgr62.exe");
  EXPECT_EQ(verified.proof, built.proof);
  // This check is fatal because back() on an empty list would be undefined.
  ASSERT_EQ(verified.plusFiles.size(), 3u);
  EXPECT_EQ(verified.plusFiles.back().name, "qel.mgm");
  EXPECT_NE(fs::status("upgr62.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The listing is compared whole, so a temporary file left behind by the build would fail here as
  // well as a missing checksum file.
  EXPECT_EQ(ListTree("."), (std::vector<std::string>{"plus/", "plus/data/", "plus/data/ledger.dat",
                                                     "plus/qel.exe", "plus/qel.mgm", "program",
                                                     "upgr62.exe", "upgr62.exe.sha256"}));
  // The checksum file in the form "sha256sum -c" reads, of the bytes written.
  EXPECT_EQ(built.sha256.size(), 64u);
  // A SHA-256 is 32 bytes, hence 64 hexadecimal digits. Two blanks and the bare file name follow,
  // so the check works when it is run from the installer's own folder.
  EXPECT_EQ(ReadHostFile("upgr62.exe.sha256"), built.sha256 + "  upgr62.exe\n");
  // env looks sha256sum up on the PATH, and the name inside the checksum file is resolved against
  // the current scratch directory.
  const ProcessResult checked = RunProcess("/usr/bin/env", {"sha256sum", "-c", "upgr62.exe.sha256"});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

// Each row spoils one thing in an otherwise good request. The build must then throw a PackError
// that contains the row's message and leave the directory as it was.
TEST(BuildInstallerTest, RefusesBeforeWritingAndLeavesAnEarlierInstallerAlone) {
  struct Refusal {
    const char* label;
    // A plain function pointer takes only lambdas without captures, so a row can work on nothing
    // but the request and the files in the current directory.
    void (*spoil)(BuildRequest&);
    const char* message;
  };
  // The output rows reach a protected file by several routes: its own name, a hard link, a
  // symbolic link, and the checksum name, which is the output's name with .sha256 added. Comparing
  // path texts would miss the links.
  const Refusal refusals[] = {
      {"no marker", [](BuildRequest&) { fs::remove("plus/qel.mgm"); }, "holds no qel.mgm"},
      {"swapped programs", [](BuildRequest& r) { std::swap(r.program, r.extractor); },
       "--program and --extractor were swapped"},
      {"a Linux extractor behind a Windows installer",
       [](BuildRequest& r) {
         // The mark carries this build's own key fingerprint and format version, so the Windows
         // kind is what is wrong with the pair, not the keys.
         const IdentityMarkBytes mark = MakeIdentityMark(
             {kIdentityFormatVersion, ProgramKind::kWindowsInstaller,
              StepUpKeyFingerprint(settings::kSubtractKey, settings::kXorKey)});
         WriteHostFile(r.program, "stand-in Windows installer\n" + std::string(mark.begin(), mark.end()));
       },
       "a Linux and a Windows program are never put together"},
      {"a link in the plus tree", [](BuildRequest&) { fs::create_symlink("qel.exe", "plus/link"); },
       "is a symbolic link"},
      {"a directory as output", [](BuildRequest& r) { r.output = "plus"; }, "is a directory"},
      {"an output inside the plus tree", [](BuildRequest& r) { r.output = "plus/data/new.exe"; },
       "the output \"plus/data/new.exe\" lies inside the plus edition \"plus\""},
      {"a plus file as output", [](BuildRequest& r) { r.output = "plus/qel.exe"; },
       "the output \"plus/qel.exe\" is the plus file"},
      {"a hard link to a plus file as output",
       [](BuildRequest& r) {
         // A hard link is a second name for the same file with nothing in its path to show it, so
         // the refusal has to come from comparing the files themselves.
         fs::create_hard_link("plus/qel.exe", "linked.exe");
         r.output = "linked.exe";
       },
       "the output \"linked.exe\" is the plus file \"plus/qel.exe\""},
      {"the program as output", [](BuildRequest& r) { r.output = r.program; },
       "the output \"program\" is the program \"program\" itself"},
      {"a link to the extractor as output",
       [](BuildRequest& r) {
         fs::create_symlink(r.extractor, "extractor-link");
         r.output = "extractor-link";
       },
       "the output \"extractor-link\" is the extractor"},
      {"a link to the program as the checksum file",
       [](BuildRequest&) { fs::create_symlink("program", "upgr62.exe.sha256"); },
       "the output \"upgr62.exe.sha256\" is the program"},
      {"a built installer as the program",
       [](BuildRequest& r) {
         // The first build works on a copy, so the request under test keeps upgr62.exe as its
         // output. The two records named in the message are the extractor and the enciphered
         // step-up file.
         BuildRequest first = r;
         first.output = "built.exe";
         BuildInstaller(first);
         r.program = "built.exe";
       },
       "the program \"built.exe\" already carries a payload (2 records"},
      {"a script that loses its execute bits, strictly",
       [](BuildRequest& r) {
         WriteHostFile("plus/run.sh", "#!/bin/sh\n");
         // The execute bit has to be set on the host for this rule to apply; owner_all includes
         // it.
         fs::permissions("plus/run.sh", fs::perms::owner_all);
         r.strict = true;
       },
       "\"plus/run.sh\" is executable here, but arrives on the customer's disk without execute "
       "permission"},
  };
  for (const Refusal& refusal : refusals) {
    // A new directory for each row keeps one row's links and removed files out of the next.
    const ScratchDir scratch;
    BuildRequest request = MakeBuildInputs();
    WriteHostFile("upgr62.exe", "an earlier installer");
    refusal.spoil(request);
    // The listing is taken after spoil, because some rows add files of their own, such as
    // built.exe with its checksum file, which must not count as written by the refused build.
    const std::vector<std::string> before = ListTree(".");
    try {
      BuildInstaller(request);
      // ADD_FAILURE does not end the test, so the remaining rows still run when one builds by
      // mistake.
      ADD_FAILURE() << refusal.label << ": built";
    } catch (const PackError& error) {
      EXPECT_NE(std::string(error.what()).find(refusal.message), std::string::npos)
          << refusal.label << ": " << error.what();
    }
    // ListTree gives names without contents, so the earlier installer's bytes need a check of
    // their own.
    EXPECT_EQ(ReadHostFile("upgr62.exe"), "an earlier installer") << refusal.label;
    EXPECT_EQ(ListTree("."), before) << refusal.label;
  }
}

// A Windows installer is built of Windows programs only, by --target or by
// the program given; a program of the other system is refused, saying what
// to give instead.
TEST(BuildInstallerTest, BuildsForItsTargetAndNeverMixesTheSystems) {
  // An empty target means no --target was given; the system of the program then decides, as the
  // second and the last row show.
  struct Case {
    const char* label;
    std::optional<pack::KitTarget> target;
    bool windowsProgram;
    bool windowsExtractor;
    const char* refusal;  // nothing when it builds
  };
  constexpr auto kWindows = pack::KitTarget::kWindows;
  constexpr auto kLinux = pack::KitTarget::kLinux;
  const Case cases[] = {
      {"Windows programs for Windows", kWindows, true, true, nullptr},
      {"Windows programs, the target by the program", std::nullopt, true, true, nullptr},
      {"a Linux program for Windows", kWindows, false, true,
       "is the Linux installer program upgr62, but the installer is built for Windows (--target windows): a "
       "Linux and a Windows program are never put together; give --target linux"},
      {"a Windows program for Linux", kLinux, true, false,
       "is the Windows installer program upgr62.exe, but the installer is built for Linux (--target linux): "
       "a Linux and a Windows program are never put together; give --target windows to build a Windows "
       "installer"},
      {"a Linux extractor for Windows", kWindows, true, false,
       "the extractor \"ext\" is the Linux extractor pkunzip.exe, but the installer is built for Windows "
       "(--target windows): a Linux and a Windows program are never put together; give the Windows "
       "pkunzip.exe with --extractor"},
      {"a Windows extractor by default", std::nullopt, false, true,
       "is the Windows extractor pkunzip.exe, but the installer is built for Linux (the system of its "
       "program): a Linux and a Windows program are never put together; give the Linux pkunzip.exe with "
       "--extractor, or leave --extractor out for the kit's own (for a Windows installer give --target "
       "windows)"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    // The inputs start out as Linux programs, and the flags of the row replace them with Windows
    // ones.
    BuildRequest request = MakeBuildInputs();
    request.target = c.target;
    if (c.windowsProgram) WriteHostFile("program", StandInWindowsProgram(ProgramKind::kWindowsInstaller));
    // The extractor is copied before it may be overwritten. Writing to request.extractor directly
    // would change the kit's own pkunzip.exe, which other tests use.
    fs::copy_file(request.extractor, "ext");
    if (c.windowsExtractor) WriteHostFile("ext", StandInWindowsProgram(ProgramKind::kWindowsExtractor));
    request.extractor = "ext";
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(BuildInstaller(request)) << c.label;
      EXPECT_NO_THROW(pack::VerifyInstaller("upgr62.exe")) << c.label;
      continue;
    }
    try {
      BuildInstaller(request);
      ADD_FAILURE() << c.label << ": built";
    } catch (const PackError& error) {
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << c.label << ": " << error.what();
    }
    // The scratch directory held no upgr62.exe before, so its absence shows that the refusal came
    // before the output was created.
    EXPECT_FALSE(fs::exists("upgr62.exe")) << c.label;
  }
}

// One run names every problem: the output's, every bad name's, with their count.
TEST(BuildInstallerTest, NamesEveryProblemOfOneBuildAtOnce) {
  // Four faults are set up together: the output inside the plus tree, a DOS device name, two names
  // differing in case alone, and a symbolic link.
  const ScratchDir scratch;
  BuildRequest request = MakeBuildInputs();
  request.output = "plus/upgr62.exe";
  // DOS takes NUL as the device whatever extension follows, so nul.txt could not be created as a
  // file on the customer's disk.
  WriteHostFile("plus/nul.txt", "x");
  // The pair can exist side by side only where the host's file system tells upper from lower case;
  // elsewhere this would overwrite ledger.dat and one problem would be lost.
  WriteHostFile("plus/data/LEDGER.DAT", "y");
  fs::create_symlink("qel.exe", "plus/alias");
  const std::vector<std::string> before = ListTree(".");
  try {
    BuildInstaller(request);
    ADD_FAILURE() << "built";
  } catch (const PackError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("4 problems stop the build (nothing was written):\n  1. the output "
                           "\"plus/upgr62.exe\" lies inside the plus edition"),
              std::string::npos)
        << message;
    // These three are looked for without their numbers, so their order in the list may change; the
    // output's problem is the one tied to place 1.
    for (const char* named : {"\"plus/alias\" is a symbolic link", "\"plus/nul.txt\" has the name of the DOS device NUL",
                              "\"plus/data/LEDGER.DAT\" and \"plus/data/ledger.dat\" are one name to DOS"}) {
      EXPECT_NE(message.find(named), std::string::npos) << named << "\n" << message;
    }
  }
  EXPECT_EQ(ListTree("."), before);
}

}  // namespace
}  // namespace qel::test
