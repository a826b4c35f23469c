// pkunzip.exe beside Info-ZIP's unzip: an archive of overlapping entries (a
// zip bomb) is refused with unzip's status before anything is written,
// while the archives ordinary tools write come out whole, the 65,535
// entries of Info-ZIP's zip 3.0 among them, as unzip extracts them.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/zip_builder.h"
#include "tools/zip_segments/zip_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

ProcessResult Pkunzip(const std::vector<std::string>& arguments) {
  return RunProcess(KitProgram("pkunzip.exe"), arguments);
}

bool HaveUnzip() { return RunProcess("/usr/bin/env", {"unzip", "-v"}).status == 0; }

// The same files, byte for byte, below both directories.
void ExpectSameTrees(const fs::path& expected, const fs::path& actual) {
  const std::vector<std::string> names = ListTree(expected);
  ASSERT_EQ(ListTree(actual), names);
  for (const std::string& name : names) {
    if (name.back() == '/') continue;
    EXPECT_EQ(ReadHostFile(actual / name), ReadHostFile(expected / name)) << name;
  }
}

class PkunzipUnzipParityTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory("out"); }
  ScratchDir scratch_;
};

// As such bombs are built: 30 entries whose local headers lie inside the
// data of the entry before; a few kilobytes that would unpack 30 MiB here
// (3 GiB from a larger kernel).
TEST_F(PkunzipUnzipParityTest, OverlappingEntriesAreRefusedAsAZipBombWithUnzipsStatus) {
  const std::string bomb = OverlappingEntriesArchive(30, 1 << 20);
  WriteHostFile("bomb.zip", bomb);

  const ProcessResult run = Pkunzip({"-o", "bomb.zip", "out"});

  EXPECT_EQ(run.status, 12);
  EXPECT_EQ(run.err,
            "pkunzip: the archive \"bomb.zip\" cannot be unpacked: its entries overlap (possible zip bomb): the local "
            "header of entry 2 (\"bomb01.bin\") lies inside entry 1 (\"bomb00.bin\"), so nothing was unpacked; the "
            "archive may be hostile: do not use it.\n");
  EXPECT_TRUE(ListTree("out").empty());
  if (!HaveUnzip()) GTEST_SKIP() << "no unzip here to compare with";
  fs::create_directory("unzipped");
  EXPECT_EQ(RunProcess("/usr/bin/env", {"unzip", "-q", "-o", "../bomb.zip"}, "unzipped").status, 12);
}

// The central directory's own bytes are no entry's: an entry whose data
// reach into it is refused the same way.
TEST_F(PkunzipUnzipParityTest, AnEntryRunningIntoTheCentralDirectoryIsRefusedWhole) {
  std::string archive = BuildRawZip({{"first.txt", "the first file\r\n"}, {"last.txt", "last\r\n"}});
  const std::size_t directory = archive.rfind(std::string("PK\x01\x02", 4));
  // The last entry's sizes in both headers, to one byte past its data.
  const std::size_t local = archive.find(std::string("PK\x03\x04", 4), 4);
  for (const std::size_t at : {local + 18, local + 22, directory + 20, directory + 24}) Put32At(archive, at, 7);
  WriteHostFile("test.zip", archive);

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 12);
  EXPECT_NE(run.err.find("entry 2 (\"last.txt\") runs into the central directory, so nothing was unpacked"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(ListTree("out").empty());
}

// libarchive's ZIP writer streams: deflated entries with data descriptors.
TEST_F(PkunzipUnzipParityTest, AnArchiveOfLibarchivesWriterComesOutWhole) {
  fs::create_directories("src/data");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"qel.hlp", TextOf(40000)}, {"data/currency.dat", TextOf(3000, 7)}, {"data/empty.dat", ""}};
  archive* writer = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(writer), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer, "test.zip"), ARCHIVE_OK);
  for (const auto& [name, bytes] : files) {
    WriteHostFile("src/" + name, bytes);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(writer, bytes.data(), bytes.size()), static_cast<la_ssize_t>(bytes.size()));
    archive_entry_free(entry);
  }
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
  const std::string written = ReadHostFile("test.zip");
  ASSERT_NE(written.find(std::string("PK\x07\x08", 4)), std::string::npos) << "libarchive wrote no data descriptor";

  const ProcessResult run = Pkunzip({"test.zip", "out"});

  EXPECT_EQ(run.status, 0) << run.err;
  ExpectSameTrees("src", "out");
}

// Exactly 65,535 entries: zip 3.0 writes the count at its Zip64 marker and no
// Zip64 record, and unzip extracts them; so must pkunzip.
TEST_F(PkunzipUnzipParityTest, The65535EntriesOfInfoZipsZipComeOutAsUnzipExtractsThem) {
  if (!HaveUnzip()) GTEST_SKIP() << "no unzip here to compare with";
  fs::create_directory("src");
  for (int folder = 0; folder < 63; ++folder) fs::create_directory("src/d" + std::to_string(folder));
  for (int i = 0; i < 65535 - 63; ++i) {
    WriteHostFile("src/d" + std::to_string(i % 63) + "/f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
  }
  ASSERT_EQ(RunProcess("/usr/bin/env", {"zip", "-q", "-r", "../test.zip", "."}, "src").status, 0);
  const std::string archive = ReadHostFile("test.zip");
  ASSERT_EQ(archive.find(std::string("PK\x06\x06", 4)), std::string::npos) << "zip wrote a Zip64 record";
  ASSERT_EQ(archive.substr(archive.size() - 22 + 8, 4), "\xFF\xFF\xFF\xFF");
  fs::create_directory("unzipped");
  ASSERT_EQ(RunProcess("/usr/bin/env", {"unzip", "-q", "../test.zip"}, "unzipped").status, 0);

  const ProcessResult run = Pkunzip({"test.zip", "out"});

  EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(ListTree("out").size(), 65535u);
  ExpectSameTrees("unzipped", "out");
}

}  // namespace
}  // namespace qel::test
