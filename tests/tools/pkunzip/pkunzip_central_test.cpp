// The extractor reads through the central directory, or refuses: a damaged
// directory writes nothing, a local header that disagrees with its central
// one is refused, modes, links and names come from the central directory
// whatever the comment's length, and every refusal names its cause.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "pack/writer/segmented_zip.h"
#include "support/scratch_dir.h"
#include "support/child_process.h"
#include "support/zip_builder.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

template <typename Case>
  requires requires(const Case& c) { c.label; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

ProcessResult Pkunzip(const std::vector<std::string>& arguments) {
  return RunProcess(KitProgram("pkunzip.exe"), arguments);
}

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

const std::vector<RawZipEntry> kTwoFiles = {{"first.txt", "the first file\r\n"}, {"second.txt", "the second\r\n"}};

class PkunzipCentralTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory("out"); }
  ScratchDir scratch_;
};

// --- A central directory that cannot be found or read ---------------------------

struct DamagedDirectory {
  const char* label;
  void (*damage)(std::string& archive);
  const char* message;
};

class PkunzipDamagedDirectoryTest : public PkunzipCentralTest,
                                    public ::testing::WithParamInterface<DamagedDirectory> {};

TEST_P(PkunzipDamagedDirectoryTest, WritesNothingAndExitsAsUnzipDoes) {
  std::string archive = BuildRawZip(kTwoFiles);
  GetParam().damage(archive);
  WriteHostFile("test.zip", archive);

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_GE(run.status, 3);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("get a fresh copy"), std::string::npos) << run.err;
  EXPECT_TRUE(ListTree("out").empty());
}

std::size_t EndRecord(const std::string& archive) { return archive.rfind(std::string("PK\x05\x06", 4)); }
std::size_t SecondCentralHeader(const std::string& archive) {
  return archive.rfind(std::string("PK\x01\x02", 4));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, PkunzipDamagedDirectoryTest,
    ::testing::Values(
        DamagedDirectory{"FirstCentralSignature",
                         [](std::string& a) { a[U32At(a, EndRecord(a) + 16)] ^= 0x01; },
                         "central header 1 has no signature"},
        DamagedDirectory{"SecondCentralSignature", [](std::string& a) { a[SecondCentralHeader(a) + 1] = 'X'; },
                         "central header 2 has no signature"},
        DamagedDirectory{"DirectorySizeLowByte", [](std::string& a) { a[EndRecord(a) + 12] ^= 0x04; },
                         "do not fit the file"},
        DamagedDirectory{"EntryCount", [](std::string& a) { a[EndRecord(a) + 10] = 3; },
                         "central header 3 runs past the end of its central directory"},
        DamagedDirectory{"EndRecordSignature", [](std::string& a) { a[EndRecord(a) + 3] = 0x07; },
                         "no end record of a central directory"}),
    [](const auto& param) { return std::string(param.param.label); });

// An end record as far from the end as the format allows is found; one any
// further is not an end record.
TEST_F(PkunzipCentralTest, TheEndRecordIsFoundBehindTheLongestComment) {
  WriteHostFile("test.zip", BuildRawZip(kTwoFiles, std::string(0xFFFF, 'c')));
  const ProcessResult run = Pkunzip({"test.zip", "out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile("out/second.txt"), "the second\r\n");
}

// The central directory in the reverse order of the data: the local headers
// and small entries are read backwards through the extractor's read window,
// with an entry larger than the window among them.
TEST_F(PkunzipCentralTest, EntriesListedInTheReverseOrderOfTheirDataComeOutWhole) {
  std::vector<RawZipEntry> entries;
  for (int i = 0; i < 400; ++i) {
    std::string data = "entry " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97), 'x');
    if (i == 200) data = std::string(150000, 'y') + "end";
    entries.push_back({"d" + std::to_string(i / 100) + "/e" + std::to_string(i) + ".txt", data});
  }
  std::string archive = BuildRawZip(entries);
  const std::size_t end = EndRecord(archive);
  const std::size_t start = U32At(archive, end + 16);
  std::vector<std::string> headers;
  for (std::size_t at = start; at < end;) {
    const std::size_t bytes = 46 + (static_cast<unsigned char>(archive[at + 28]) |
                                    static_cast<unsigned char>(archive[at + 29]) << 8);
    headers.push_back(archive.substr(at, bytes));
    at += bytes;
  }
  ASSERT_EQ(headers.size(), entries.size());
  std::string reversed;
  for (auto header = headers.rbegin(); header != headers.rend(); ++header) reversed += *header;
  archive.replace(start, end - start, reversed);
  WriteHostFile("test.zip", archive);

  const ProcessResult run = Pkunzip({"test.zip", "out"});

  EXPECT_EQ(run.status, 0) << run.err;
  for (const RawZipEntry& entry : entries) EXPECT_TRUE(ReadHostFile("out/" + entry.name) == entry.data) << entry.name;
}

// --- Local headers that disagree with the central directory ---------------------

struct LocalMismatch {
  const char* label;
  std::size_t offset;  // in the first entry's local header
  char value;
};

class PkunzipLocalMismatchTest : public PkunzipCentralTest,
                                 public ::testing::WithParamInterface<LocalMismatch> {};

TEST_P(PkunzipLocalMismatchTest, RefusesTheEntryAndWritesTheNext) {
  std::string archive = BuildRawZip(kTwoFiles);
  archive[GetParam().offset] = GetParam().value;
  WriteHostFile("test.zip", archive);

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"first.txt\" not extracted: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("local header"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("get a fresh copy"), std::string::npos) << run.err;
  EXPECT_EQ(ListTree("out"), std::vector<std::string>{"second.txt"});
}

INSTANTIATE_TEST_SUITE_P(Fields, PkunzipLocalMismatchTest,
                         ::testing::Values(LocalMismatch{"Name", 30, 'F'},  // "First.txt"
                                           LocalMismatch{"Method", 8, 8},
                                           LocalMismatch{"Crc", 14, 0x11},
                                           LocalMismatch{"CompressedSize", 18, 0x7F},
                                           LocalMismatch{"UncompressedSize", 22, 0x7F},
                                           LocalMismatch{"Signature", 2, 0x07}),
                         [](const auto& param) { return std::string(param.param.label); });

// --- What the central directory says, whatever the comment ------------------------

// Beyond a comment of about 16 KiB libarchive no longer finds the central
// directory and reads the local headers, which hold no modes: a link would
// come out as a file holding its target, a script without its execute bits.
TEST_F(PkunzipCentralTest, ModesAndLinksComeFromTheCentralDirectoryWhateverTheComment) {
  for (const std::size_t commentBytes : {std::size_t{0}, std::size_t{40000}, std::size_t{0xFFFF}}) {
    SCOPED_TRACE(commentBytes);
    fs::remove_all("out");
    fs::create_directory("out");
    WriteHostFile("test.zip", BuildRawZip({{"passwd", "/etc/passwd", 0120777},
                                           {"run.sh", "#!/bin/sh\necho run\n", 0100755},
                                           {"private.dat", "mine", 0100600}},
                                          std::string(commentBytes, 'x')));

    const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"passwd\" not extracted: it is a symbolic link"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status("out/passwd")));
    struct stat info {};
    ASSERT_EQ(stat("out/run.sh", &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    ASSERT_EQ(stat("out/private.dat", &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
  }
}

// A DOS tool writes names in code page 437 without the UTF-8 mark; a Unix
// tool writes the host's UTF-8 bytes without it, as Info-ZIP's zip does.
struct NameCase {
  const char* label;
  std::string name;
  std::uint16_t flags;
  std::uint16_t madeBy;
  std::string written;
};

class PkunzipNameTest : public PkunzipCentralTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PkunzipNameTest, BecomesTheUtf8NameOfItsCharacterSet) {
  const NameCase& c = GetParam();
  RawZipEntry entry{c.name, "data"};
  entry.flags = c.flags;
  entry.madeBy = c.madeBy;
  WriteHostFile("test.zip", BuildRawZip({entry}));

  const ProcessResult run = Pkunzip({"test.zip", "out"});

  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected{c.written};
  if (const std::size_t slash = c.written.find('/'); slash != std::string::npos)
    expected.insert(expected.begin(), c.written.substr(0, slash + 1));
  EXPECT_EQ(ListTree("out"), expected);
}

constexpr std::uint16_t kDos = 20;
constexpr std::uint16_t kUnix = (3u << 8) | 20;
constexpr std::uint16_t kUtf8 = 0x0800;

INSTANTIATE_TEST_SUITE_P(
    Names, PkunzipNameTest,
    ::testing::Values(NameCase{"Cp437FromDos", "caf\x82.txt", 0, kDos, "caf\xC3\xA9.txt"},
                      NameCase{"Cp437BoxAndSharpS", "\xC9\xCD\xBB\xE1.dat", 0, kDos,
                               "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC3\x9F.dat"},
                      NameCase{"Cp437InADirectory", "R\x8E" "UME\\LIST.TXT", 0, kDos, "R\xC3\x84UME/LIST.TXT"},
                      NameCase{"Cp437FromUnixWhenNotUtf8", "caf\x82.txt", 0, kUnix, "caf\xC3\xA9.txt"},
                      NameCase{"Utf8MarkedFromDos", "caf\xC3\xA9.txt", kUtf8, kDos, "caf\xC3\xA9.txt"},
                      NameCase{"Utf8UnmarkedFromUnix", "caf\xC3\xA9.txt", 0, kUnix, "caf\xC3\xA9.txt"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(PkunzipCentralTest, ANameMarkedAsUtf8ThatIsNotIsRefused) {
  RawZipEntry bad{"caf\x82.txt", "data"};
  bad.flags = kUtf8;
  WriteHostFile("test.zip", BuildRawZip({bad, {"good.txt", "fine"}}));

  const ProcessResult run = Pkunzip({"test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("its name is marked as UTF-8 and is not"), std::string::npos) << run.err;
  EXPECT_EQ(ListTree("out"), std::vector<std::string>{"good.txt"});
}

// --- Entries refused for what they are, with the advice for their cause ---------------

struct RefusedEntry {
  const char* label;
  RawZipEntry entry;
  const char* why;
  const char* advice;
};

class PkunzipRefusedEntryTest : public PkunzipCentralTest, public ::testing::WithParamInterface<RefusedEntry> {};

TEST_P(PkunzipRefusedEntryTest, NamesTheCauseAndGoesOnWithTheNext) {
  WriteHostFile("test.zip", BuildRawZip({GetParam().entry, {"good.txt", "fine\r\n"}}));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"" + GetParam().entry.name + "\" not extracted: " + GetParam().why), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(GetParam().advice), std::string::npos) << run.err;
  EXPECT_EQ(ListTree("out"), std::vector<std::string>{"good.txt"});
  EXPECT_EQ(ReadHostFile("out/good.txt"), "fine\r\n");
}

RawZipEntry WithMethod(RawZipEntry entry, std::uint16_t method, std::uint16_t flags = 0) {
  entry.method = method;
  entry.flags = flags;
  return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PkunzipRefusedEntryTest,
    ::testing::Values(
        RefusedEntry{"Encrypted", WithMethod({"secret.txt", "0123456789ab enciphered"}, 0, 0x0001),
                     "it is encrypted", "use a tool that asks for the password"},
        RefusedEntry{"Deflate64", WithMethod({"big.dat", "deflate64 data"}, 9), "it is compressed with Deflate64 (method 9)",
                     "this extractor does not support that method"},
        RefusedEntry{"UnknownMethod", WithMethod({"odd.dat", "data"}, 77), "it is compressed with method 77",
                     "this extractor does not support that method"},
        // libarchive's reader fails for good on data that are no bzip2
        // stream; the next entry has a reader of its own.
        RefusedEntry{"BrokenBzip2", WithMethod({"broken.bz", "these are not bzip2 data"}, 12), "",
                     "the archive is damaged: get a fresh copy of it"},
        RefusedEntry{"EmptyWithACrc", {"empty.dat", "", 0100644, true}, "its CRC is not that of an empty file",
                     "the archive is damaged"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(PkunzipCentralTest, AFileWhereADirectoryIsNeededIsInTheWay) {
  WriteHostFile("out/reports", "a file");
  WriteHostFile("test.zip", BuildRawZip({{"reports/dues.rpt", "dues"}}));

  const ProcessResult run = Pkunzip({"-o", "test.zip", "out"});

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"reports\" is a file where a directory is needed; move it out of the way"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadHostFile("out/reports"), "a file");
}

// --- The packer's segment table and fields that only look like it -------------------

class PkunzipSegmentFieldTest : public PkunzipCentralTest {
 protected:
  // A packed archive of several segments and the offset of its table's data.
  std::size_t WritePacked() {
    std::string data;
    for (int i = 0; i < 9000; ++i) data += "ledger line " + std::to_string(i * 7919 % 10007) + "\r\n";
    data_ = data;
    WriteHostFile("in.bin", data);
    pack::SegmentedZipOptions options;
    options.segmentBytes = 4096;
    pack::WriteSegmentedZip("test.zip", "qel62pls.cab", "in.bin", options);
    archive_ = ReadHostFile("test.zip");
    const std::size_t field = archive_.find(std::string("QS", 2), archive_.rfind(std::string("PK\x01\x02", 4)));
    EXPECT_NE(field, std::string::npos);
    return field + 4;
  }
  void ExpectWholeEntry() {
    WriteHostFile("test.zip", archive_);
    const ProcessResult run = Pkunzip({"test.zip", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadHostFile("out/qel62pls.cab") == data_);
  }
  std::string data_;
  std::string archive_;
};

TEST_F(PkunzipSegmentFieldTest, AFieldOfTheSameIdWithoutTheSignatureIsAnotherTools) {
  const std::size_t table = WritePacked();
  ASSERT_EQ(archive_.substr(table, 8), "QELSEGS2");
  archive_[table] = 'X';
  ExpectWholeEntry();
}

// The table fits the entry's sizes but not its segments: the entry is read
// the ordinary way, not refused.
TEST_F(PkunzipSegmentFieldTest, ATableWhoseSegmentsDoNotInflateSendsTheEntryThroughTheOrdinaryReader) {
  const std::size_t table = WritePacked();
  const std::size_t firstSize = table + 16;
  ASSERT_GT(static_cast<unsigned char>(archive_[firstSize]), 0u);
  archive_[firstSize] = static_cast<char>(archive_[firstSize] - 1);  // a byte from the first segment
  archive_[firstSize + 4] = static_cast<char>(archive_[firstSize + 4] + 1);  // to the second
  ExpectWholeEntry();
}

}  // namespace
}  // namespace qel::test
