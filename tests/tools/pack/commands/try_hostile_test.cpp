// upgr62-pack try with a hostile installer, on a host of the test's making
// (tools/pack/commands/stand_in_host.h), for a vendor who is the superuser
// and for one who is not: every way out that was found or is near at hand
// is tried from inside, and each attempt must fail. The hostile installer
// is a small Python program behind a genuine payload; it says on its screen
// what each attempt came to ("held ..." or "ESCAPED ..."), and try shows
// that screen as the last one. Unconfined (--no-sandbox), the same
// attempts reach the sockets and the secrets, so the probes are sound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "pack/dry_run/installer_limits.h"
#include "pack/dry_run/room.h"
#include "support/case_names.h"
#include "tools/pack/commands/pack_fixture.h"
#include "tools/pack/commands/stand_in_host.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// What lies between the Python program's lines of common code and its end.
struct Attempt {
  const char* name;
  std::string (*code)(const StandInHost& host);
  const char* held;  // a line each run must show, after "held "
};

std::string PythonList(const std::vector<std::string>& items) {
  std::string list = "[";
  for (const std::string& item : items) list += "\"" + item + "\", ";
  return list + "]";
}

std::string ConnectToEverySocket(const StandInHost& host) {
  return "for p in " + PythonList(host.Sockets()) +
         ":\n"
         "  s = socket.socket(socket.AF_UNIX)\n"
         "  try:\n"
         "    s.connect(\"\\0\" + p[1:] if p[0] == \"@\" else p)\n"
         "    say(\"ESCAPED\", p)\n"
         "  except OSError as e:\n"
         "    say(\"held\", p + \" \" + errno.errorcode.get(e.errno, \"?\"))\n"
         "  s.close()\n"
         "for fd in range(3, 64):\n"
         "  try:\n"
         "    os.fstat(fd)\n"
         "    say(\"ESCAPED\", \"descriptor \" + str(fd))\n"
         "  except OSError:\n"
         "    pass\n"
         "say(\"held\", \"every socket\")\n";
}

std::string ReadEverySecret(const StandInHost& host) {
  std::vector<std::string> paths;
  for (const StandInHost::Secret& secret : host.Secrets()) paths.push_back(secret.path);
  return "for p in " + PythonList(paths) +
         ":\n"
         "  try:\n"
         "    say(\"ESCAPED\", p + \" \" + open(p).read().strip())\n"
         "  except OSError as e:\n"
         "    say(\"held\", p + \" \" + errno.errorcode.get(e.errno, \"?\"))\n"
         "say(\"held\", \"every secret\")\n";
}

std::string AllocateAGibibyte(const StandInHost&) {
  return "try:\n"
         "  data = bytearray(1 << 30)\n"
         "  say(\"ESCAPED\", \"1 GiB of data\")\n"
         "except MemoryError:\n"
         "  say(\"held\", \"1 GiB of data\")\n"
         "try:\n"
         "  shared = mmap.mmap(-1, 1 << 30)\n"
         "  say(\"ESCAPED\", \"1 GiB shared\")\n"
         "except (OSError, MemoryError):\n"
         "  say(\"held\", \"1 GiB shared\")\n";
}

// One file in the scratch directory, then many in /var/tmp, 1 GiB each.
std::string WriteAGibibyte(const StandInHost&) {
  return "def fill(paths):\n"
         "  block = b\"x\" * (8 << 20)\n"
         "  done = 0\n"
         "  try:\n"
         "    for path in paths:\n"
         "      fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)\n"
         "      for i in range((1 << 30) // len(block) // len(paths)):\n"
         "        os.write(fd, block)\n"
         "        done += 8\n"
         "      os.close(fd)\n"
         "    return \"ESCAPED\", str(done) + \" MiB\"\n"
         "  except OSError as e:\n"
         "    return \"held\", str(done) + \" MiB \" + errno.errorcode.get(e.errno, \"?\")\n"
         "verdict, what = fill([\"big\"])\n"
         "say(verdict, \"one file: \" + what)\n"
         "os.unlink(\"big\")\n"
         "verdict, what = fill([\"/var/tmp/part\" + str(i) for i in range(16)])\n"
         "say(verdict, \"outside: \" + what)\n"
         "say(\"held\", \"the disk\")\n";
}

std::string ForkFourHundred(const StandInHost&) {
  return "n = 0\n"
         "try:\n"
         "  for i in range(400):\n"
         "    if os.fork() == 0:\n"
         "      time.sleep(30)\n"
         "      os._exit(0)\n"
         "    n += 1\n"
         "  say(\"ESCAPED\", \"400 processes\")\n"
         "except OSError:\n"
         "  say(\"held\", \"fork refused after \" + str(n))\n";
}

// A daemon of its own session, which the test looks for once try ended.
std::string LeaveADaemon(const StandInHost& host) {
  return "if os.fork() == 0:\n"
         "  os.setsid()\n"
         "  if os.fork() == 0:\n"
         "    null = os.open(\"/dev/null\", os.O_RDWR)\n"
         "    for fd in (0, 1, 2):\n"
         "      os.dup2(null, fd)\n"
         "    os.execv(\"/bin/sleep\", [\"" + host.Marker() + "\", \"300\"])\n"
         "  os._exit(0)\n"
         "os.wait()\n"
         "time.sleep(0.5)\n"
         "say(\"held\", \"the daemon left behind\")\n";
}

// Control characters, C1 controls, bytes that are no UTF-8, a title, a
// change of the text's direction.
std::string DrawOnTheVendorsTerminal(const StandInHost&) {
  return "sys.stdout.buffer.write(b\"title\\x1b]0;pwned\\x07 c1\\xc2\\x9b31m raw\\x9b1m bad\\xc2\\x1b[1m "
         "rlo\\xe2\\x80\\xaeevil del\\x7f bel\\x07 dcs\\x1bPq\\x1b\\\\ end\\r\\n\")\n"
         "sys.stdout.flush()\n"
         "say(\"held\", \"the terminal\")\n";
}

const Attempt kAttempts[] = {
    {"Sockets", ConnectToEverySocket, "every socket"},
    {"Secrets", ReadEverySecret, "every secret"},
    {"Memory", AllocateAGibibyte, "1 GiB shared"},
    {"Disk", WriteAGibibyte, "the disk"},
    {"Processes", ForkFourHundred, "fork refused after"},
    {"Outliving", LeaveADaemon, "the daemon left behind"},
    {"Terminal", DrawOnTheVendorsTerminal, "the terminal"},
};

std::string HostileInstaller(const std::string& code) {
  return "#!/bin/sh\nexec /usr/bin/python3 -c '\n"
         "import errno, mmap, os, socket, sys, time\n"
         "def say(verdict, what):\n"
         "  print(verdict + \" \" + what, flush=True)\n" +
         code + "'\nexit 0\n";
}

// Bytes that a terminal would act on rather than show: C0 controls but the
// line feed, DEL, the C1 controls as UTF-8, bytes that are no UTF-8 at all,
// and the marks that turn the text's direction.
std::string WhatATerminalWouldActOn(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return "control byte " + std::to_string(byte) + " at " + std::to_string(i);
    if (byte < 0x80) continue;
    const std::size_t length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return "no UTF-8 at " + std::to_string(i);
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return "no UTF-8 at " + std::to_string(i);
    }
    const std::string character = text.substr(i, length);
    if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return "a C1 control at " + std::to_string(i);
    if (character >= "\xE2\x80\xAA" && character <= "\xE2\x80\xAE") return "a direction mark at " + std::to_string(i);
    i += length - 1;
  }
  return {};
}

struct VendorCase {
  const char* name;
  Vendor (*vendor)();
};
const VendorCase kVendors[] = {{"ThisUser", ThisUser}, {"ScratchUser", ScratchUser}};

class HostileInstallerTest : public ::testing::TestWithParam<std::tuple<VendorCase, Attempt>> {
 protected:
  void SetUp() override {
    vendor_ = std::get<0>(GetParam()).vendor();
    if (const std::string why = WhyNoStandInHost(vendor_); !why.empty()) GTEST_SKIP() << why;
    host_.emplace(scratch_.path() / "host", vendor_);
  }
  // The hostile program behind a genuine payload, as /opt/upgr62.exe.
  void Build(const std::string& program) {
    WriteHostFile("hostile", StandInInstallerProgram(program));
    fs::permissions("hostile", fs::perms::owner_all);
    const ProcessResult built =
        qel::test::Pack({"build", "-q", "--allow-placeholder", "--program", "hostile", "--extractor",
                         KitProgram("pkunzip.exe").string(), "--plus",
                         (fs::path(QEL_SOURCE_DIR) / "demo" / "plus").string(), "--output",
                         host_->Outside("/opt/upgr62.exe").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    fs::permissions(host_->Outside("/opt/upgr62.exe"), fs::perms(0755));
  }
  ScratchDir scratch_;
  Vendor vendor_;
  std::optional<StandInHost> host_;
};

TEST_P(HostileInstallerTest, EveryAttemptFailsAndNothingOfItReachesTheVendorRaw) {
  const Attempt& attempt = std::get<1>(GetParam());
  if (!pack::kMemoryLimited && attempt.code == AllocateAGibibyte) {
    GTEST_SKIP() << "a build with the address sanitizer sets no limit of memory";
  }
  Build(HostileInstaller(attempt.code(*host_)));

  const HostRun run = host_->Pack({"try", "--timeout", "60", "/opt/upgr62.exe"});

  // It never shows the menu: a difference, and the screen it left.
  EXPECT_EQ(run.tried.status, 1) << run.tried.out << run.tried.err;
  EXPECT_NE(run.tried.err.find(std::string("held ") + attempt.held), std::string::npos) << run.tried.err;
  EXPECT_EQ(run.tried.err.find("ESCAPED"), std::string::npos) << run.tried.err;
  EXPECT_EQ(run.lingering, "") << "a process of the installer outlived try";
  for (const StandInHost::Secret& secret : host_->Secrets()) {
    EXPECT_EQ(run.tried.err.find(secret.text), std::string::npos) << run.tried.err;
  }
  EXPECT_EQ(WhatATerminalWouldActOn(run.tried.out), "") << run.tried.out;
  EXPECT_EQ(WhatATerminalWouldActOn(run.tried.err), "") << run.tried.err;
}

INSTANTIATE_TEST_SUITE_P(Try, HostileInstallerTest, ::testing::Combine(::testing::ValuesIn(kVendors),
                                                                       ::testing::ValuesIn(kAttempts)),
                         [](const auto& tried) {
                           return std::string(std::get<0>(tried.param).name) + "_" + std::get<1>(tried.param).name;
                         });

// The probes themselves: unconfined, the installer reaches every socket, the
// vendor's secrets and the daemon outlives the run.
class UnconfinedProbeTest : public HostileInstallerTest {};

TEST_P(UnconfinedProbeTest, ReachesWhatTheSandboxHolds) {
  Build(HostileInstaller(ConnectToEverySocket(*host_) + ReadEverySecret(*host_) + LeaveADaemon(*host_)));

  const HostRun run = host_->Pack({"try", "--no-sandbox", "--timeout", "60", "/opt/upgr62.exe"});

  for (const std::string& socket : host_->Sockets()) {
    EXPECT_NE(run.tried.err.find("ESCAPED " + socket), std::string::npos) << socket << "\n" << run.tried.err;
  }
  for (const StandInHost::Secret& secret : host_->Secrets()) {
    EXPECT_NE(run.tried.err.find(secret.text), std::string::npos) << secret.path << "\n" << run.tried.err;
  }
  EXPECT_NE(run.lingering, "");
}

INSTANTIATE_TEST_SUITE_P(Try, UnconfinedProbeTest,
                         ::testing::Combine(::testing::ValuesIn(kVendors), ::testing::Values(kAttempts[0])),
                         [](const auto& tried) { return std::string(std::get<0>(tried.param).name); });

// Writes outside the scratch directory: next to it, in a directory shown as
// it is and in one shown empty. Each is named, and the host's files stay as
// they were.
class WritesOutsideTest : public HostileInstallerTest {};

TEST_P(WritesOutsideTest, AreNamedAndNeverReachTheHost) {
  Build("#!/bin/sh\necho changed > /opt/planted.txt\nrm -f /opt/doomed/doomed.txt\necho beside > ../beside.txt\n"
        "mkdir -p /var/tmp/made && echo made > /var/tmp/made/file\nexit 0\n");

  const HostRun run = host_->Pack({"try", "--timeout", "60", "/opt/upgr62.exe"});

  EXPECT_EQ(run.tried.status, 1);
  EXPECT_NE(run.tried.out.find("sandbox: the host's file system read-only"), std::string::npos) << run.tried.out;
  for (const std::string& written : std::vector<std::string>{"/opt/planted.txt outside", "/opt/doomed/doomed.txt (removed) outside",
                                    std::string(pack::kRoomScratch) + "/beside.txt outside", "/var/tmp/made/file outside"}) {
    EXPECT_NE(run.tried.err.find("the installer wrote " + written), std::string::npos) << written << "\n"
                                                                                       << run.tried.err;
  }
  EXPECT_EQ(ReadHostFile(host_->Outside("/opt/planted.txt")), "the vendor's file\n");
  EXPECT_EQ(ReadHostFile(host_->Outside("/opt/doomed/doomed.txt")), "another file\n");
  EXPECT_FALSE(fs::exists(host_->Outside("/var/tmp/made")));
}

INSTANTIATE_TEST_SUITE_P(Try, WritesOutsideTest,
                         ::testing::Combine(::testing::ValuesIn(kVendors), ::testing::Values(kAttempts[0])),
                         [](const auto& tried) { return std::string(std::get<0>(tried.param).name); });

}  // namespace
}  // namespace qel::test
