// The C interface seen from C++ (it compiles as both): records copied as far as the caller's
// struct_size reaches, places that name nothing as QUILLO_NO_INDEX, failures of a read as
// negative results after the bytes before them.
#include <gtest/gtest.h>

#include <string>

#include "quillo/quillo.h"
#include "quillo/version.h"
#include "tests/archive/memory_io.h"
#include "tests/host/test_files.h"

namespace quillo::test {
namespace {

// Gives each test a fresh set of cabinets on disk, opened through its first cabinet. Both files
// lie in one MSZIP folder: Dir\One.txt takes decoded bytes 0 to 39999 and two.bin 40000 to 89999.
// The damage sits in the last block, so the first file reads whole and the second fails part of
// the way.
class CInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOptions options;
    options.blocksPerCabinet = 2;
    std::vector<CabinetBuilder> builders = DescribeSet(
        {SetFolder{TypeMszip,
                   {},
                   {{"Dir\\One.txt", TextBytes(40000, 1)}, {"two.bin", RandomBytes(50000, 2)}}}},
        options);
    // The second block's last part is damaged: "two.bin" fails after its first bytes.
    builders.back().folders()[0].blocks.back().checksum = Checksum::Wrong;
    // A failed assertion here skips the test body, but TearDown still runs; archive is null until
    // the open sets it.
    for (size_t c = 0; c < builders.size(); ++c)
      ASSERT_TRUE(WriteFile(directory.File(SetCabinetName(options, c)), builders[c].Build()));
    ASSERT_EQ(
        quillo_archive_open(directory.File("cabinet1.cab").c_str(), QUILLO_WHOLE_SET, &archive),
        QUILLO_OK);
  }
  void TearDown() override { quillo_archive_close(archive); }

  host::TempDirectory directory;
  // A test that closes the archive itself has to set this back to null, or TearDown would close it
  // a second time.
  quillo_archive* archive = nullptr;
};

TEST_F(CInterface, FillsRecordsAsFarAsTheCallersStructReaches) {
  ASSERT_EQ(quillo_archive_entry_count(archive), 2u);
  struct Grown {
    quillo_entry_info info;
    int later = 12345;  // a field a later version might add
  } grown;
  // Claims more room than quillo_entry_info has, as a caller built with a longer record would. The
  // call has to accept this, leave struct_size as given and not touch the bytes beyond the fields
  // it knows, so later keeps 12345.
  grown.info.struct_size = sizeof grown;
  ASSERT_EQ(quillo_archive_entry_info(archive, 0, &grown.info), QUILLO_OK);
  EXPECT_EQ(grown.info.struct_size, sizeof grown);
  EXPECT_STREQ(grown.info.name, "Dir/One.txt");
  EXPECT_STREQ(grown.info.stored_name, "Dir\\One.txt");
  EXPECT_EQ(grown.info.size, 40000u);
  EXPECT_EQ(grown.info.method, QUILLO_METHOD_MSZIP);
  EXPECT_EQ(grown.info.folder, 0u);
  EXPECT_EQ(grown.info.has_time, 1);
  EXPECT_EQ(grown.later, 12345);
  quillo_entry_info small{};
  // One byte short of the record is refused, and nothing is written: name stays null.
  small.struct_size = sizeof small - 1;
  EXPECT_EQ(quillo_archive_entry_info(archive, 0, &small), QUILLO_BAD_ARGUMENT);
  EXPECT_EQ(small.name, nullptr);
  quillo_entry_info info{};
  info.struct_size = sizeof info;
  // The set has entries 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(quillo_archive_entry_info(archive, 2, &info), QUILLO_BAD_ARGUMENT);
  EXPECT_EQ(quillo_archive_entry_info(archive, QUILLO_NO_INDEX, &info), QUILLO_BAD_ARGUMENT);
  quillo_cabinet_info cabinet{};
  cabinet.struct_size = sizeof cabinet;
  ASSERT_EQ(quillo_archive_cabinet_info(archive, 0, &cabinet), QUILLO_OK);
  EXPECT_STREQ(cabinet.file_name, "cabinet1.cab");
  EXPECT_EQ(cabinet.status, QUILLO_OK);
}

TEST_F(CInterface, FindsReadsAndPlacesAFailureAfterTheBytesBeforeIt) {
  // Starts at a value that is no valid index, so the 0 expected below can only come from the call.
  size_t index = 7;
  ASSERT_EQ(quillo_archive_find(archive, "dir\\one.TXT", QUILLO_FIND_NOCASE, &index), QUILLO_OK);
  EXPECT_EQ(index, 0u);
  // Differs from the entry's name Dir/One.txt in case alone, which is enough for an exact search
  // to miss it.
  EXPECT_EQ(quillo_archive_find(archive, "dir/one.txt", QUILLO_FIND_EXACT, &index),
            QUILLO_NO_SUCH_ENTRY);
  quillo_reader* reader = nullptr;
  ASSERT_EQ(quillo_entry_open(archive, 0, &reader), QUILLO_OK);
  // Larger than the file, to show that a read stops at the file's end with 40000 bytes and that
  // the next one answers 0.
  std::vector<uint8_t> bytes(50000);
  EXPECT_EQ(quillo_reader_read(reader, bytes.data(), bytes.size()), 40000);
  bytes.resize(40000);
  EXPECT_EQ(bytes, TextBytes(40000, 1));
  EXPECT_EQ(quillo_reader_read(reader, bytes.data(), bytes.size()), 0);
  quillo_reader_close(reader);

  ASSERT_EQ(quillo_entry_open(archive, 1, &reader), QUILLO_OK);
  bytes.assign(50000, 0);
  // The failure does not swallow the good bytes before it: this read answers how many there were,
  // and the next one answers the negated result code.
  const long long first = quillo_reader_read(reader, bytes.data(), bytes.size());
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 50000);
  EXPECT_EQ(quillo_reader_read(reader, bytes.data(), bytes.size()), -QUILLO_CHECKSUM_MISMATCH);
  // Asked again, even for a single byte, the reader repeats the failure and does not go on past
  // the damaged block.
  EXPECT_EQ(quillo_reader_read(reader, bytes.data(), 1), -QUILLO_CHECKSUM_MISMATCH);
  quillo_error error{};
  error.struct_size = sizeof error;
  ASSERT_EQ(quillo_archive_last_error(archive, &error), QUILLO_OK);
  EXPECT_EQ(error.result, QUILLO_CHECKSUM_MISMATCH);
  EXPECT_EQ(error.folder, 0u);
  EXPECT_EQ(error.entry, 1u);
  EXPECT_NE(error.block, QUILLO_NO_INDEX);
  EXPECT_EQ(error.system_error, 0);
  // A reader outlives its archive and then answers a bad argument.
  quillo_archive_close(archive);
  archive = nullptr;
  EXPECT_EQ(quillo_reader_read(reader, bytes.data(), 1), -QUILLO_BAD_ARGUMENT);
  quillo_reader_close(reader);
}

TEST_F(CInterface, ExtractsAndGivesPlacesThatNameNothingAsNoIndex) {
  const std::string target = directory.File("one.txt");
  // The same call with 0 as its last argument succeeds below, so it is the 1 that is refused here.
  EXPECT_EQ(quillo_archive_extract(archive, 0, target.c_str(), 1), QUILLO_BAD_ARGUMENT);
  ASSERT_EQ(quillo_archive_extract(archive, 0, target.c_str(), 0), QUILLO_OK);
  // Entry 5 does not exist. The error still records the 5 that was asked for, while cabinet,
  // folder and block, which were never reached, hold QUILLO_NO_INDEX.
  EXPECT_EQ(quillo_archive_test(archive, 5), QUILLO_BAD_ARGUMENT);
  quillo_error error{};
  error.struct_size = sizeof error;
  ASSERT_EQ(quillo_archive_last_error(archive, &error), QUILLO_OK);
  EXPECT_EQ(error.result, QUILLO_BAD_ARGUMENT);
  EXPECT_EQ(error.cabinet, QUILLO_NO_INDEX);
  EXPECT_EQ(error.folder, QUILLO_NO_INDEX);
  EXPECT_EQ(error.block, QUILLO_NO_INDEX);
  EXPECT_EQ(error.entry, 5u);
  // The directory absent was never made, so creating the file fails with ENOENT, which the error
  // record has to pass on.
  const std::string nowhere = directory.File("absent/one.txt");
  EXPECT_EQ(quillo_archive_extract(archive, 0, nowhere.c_str(), 0), QUILLO_WRITE_FAILED);
  ASSERT_EQ(quillo_archive_last_error(archive, &error), QUILLO_OK);
  EXPECT_EQ(error.system_error, ENOENT);
}

TEST(CInterfaceAlone, AnswersWithoutAnArchive) {
  EXPECT_STREQ(quillo_version(), QUILLO_VERSION_STRING);
  EXPECT_STREQ(quillo_result_text(QUILLO_CHECKSUM_MISMATCH), "checksum mismatch");
  EXPECT_STREQ(quillo_result_text(-3), "unknown result");
  // Starts as a non-null pointer, here its own address, so the check for null below proves that a
  // failed open clears it.
  quillo_archive* archive = reinterpret_cast<quillo_archive*>(&archive);
  // Cleared so that the ENOENT expected below comes from the open itself.
  errno = 0;
  EXPECT_EQ(quillo_archive_open("/nonexistent/quillo.cab", QUILLO_WHOLE_SET, &archive),
            QUILLO_NOT_FOUND);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(archive, nullptr);
  EXPECT_EQ(quillo_archive_open("x.cab", 0, nullptr), QUILLO_BAD_ARGUMENT);
  EXPECT_EQ(quillo_archive_entry_count(nullptr), 0u);
  quillo_error error{};
  error.struct_size = sizeof error;
  EXPECT_EQ(quillo_archive_last_error(nullptr, &error), QUILLO_BAD_ARGUMENT);
  // Closing null has to do nothing; TearDown relies on this after a test has closed the archive
  // itself.
  quillo_archive_close(nullptr);
  quillo_reader_close(nullptr);
  EXPECT_EQ(quillo_reader_read(nullptr, &error, 1), -QUILLO_BAD_ARGUMENT);
}

}  // namespace
}  // namespace quillo::test
