// What the vendor kit does so that a fault in the middle of an upgrade is
// seen: the container ends with the marker, and the extractor fails an entry
// over a file-size limit like one on a full disk, leaving nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "hostile/guarded_product.h"
#include "pack/proof/payload_layout.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::path(QEL_BINARY_DIR) / "bin";

TEST(KitFaultTest, TheContainerEndsWithTheMarkerWhateverTheNamesAfterIt) {
  ScratchDir scratch;
  // Three of these names sort after the marker, qel.mgn by its last letter alone, so a container
  // filled in plain name order would end with another entry.
  WriteTree("plus", {{"a.dat", "a"},
                     {"QEL.MGM", "marker"},
                     {"qel.mgn", "after the marker by name"},
                     {"reports/z.rpt", "z"},
                     {"zz.dat", "zz"}});
  const std::string command = "'" + (kBin / "upgr62-pack").string() + "' cab plus plus.cab > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string bytes = ReadHostFile("plus.cab");
  const pack::RecordLayout layout =
      pack::ReadContainerLayout(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(layout.holds()) << layout.breakReason;
  // Fatal, since front() and back() below need a list that is not empty.
  ASSERT_EQ(layout.records.size(), 5u);
  EXPECT_EQ(layout.records.back().name, "QEL.MGM");
  EXPECT_EQ(layout.records.front().name, "a.dat");
}

TEST(KitFaultTest, TheExtractorOverAFileSizeLimitFailsTheEntryAndLeavesNoTemporaryFile) {
  ScratchDir scratch;
  fs::create_directory("content");
  fs::create_directory("out");
  // Ten times the limit set below, so writing it out fails partway. It also comes first in the
  // archive: small.txt appears only if the extractor goes on after the failure.
  WriteHostFile("content/big.txt", std::string(1000000, 'b'));
  WriteHostFile("content/small.txt", "small");
  ASSERT_EQ(std::system("cd content && zip -q ../archive.zip big.txt small.txt"), 0);

  const pid_t child = fork();
  if (child == 0) {
    const int errors = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errors < 0 || dup2(errors, 2) < 0) _exit(120);
    // The limit stays in force across execl. A write beyond it raises SIGXFSZ, which by default
    // ends the process; only a program that ignores or handles the signal sees the write fail with
    // EFBIG. Hence the check for a normal exit below.
    const struct rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string extractor = (kBin / "pkunzip.exe").string();
    execl(extractor.c_str(), extractor.c_str(), "-o", "archive.zip", "out", static_cast<char*>(nullptr));
    // Reached only when execl fails; 120 and 121 keep a failed setup apart from the extractor's
    // own status 1.
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  ASSERT_TRUE(WIFEXITED(status)) << "the extractor ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const Tree out = ReadTree("out");
  // Compared as a whole tree, so a partial big.txt or a leftover temporary file would show as an
  // extra entry.
  EXPECT_EQ(out, (Tree{{"small.txt", "small"}}));
  const std::string errors = ReadHostFile("errors.txt");
  EXPECT_NE(errors.find("\"big.txt\" not extracted"), std::string::npos) << errors;
}

}  // namespace
}  // namespace qel::test
