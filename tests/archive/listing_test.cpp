// One cabinet: what the entries say, and every file extracted, stored and MSZIP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

// Builds cabinets in memory, reads them back through the archive calls and compares records,
// extracted bytes and error answers with what went in. SetUp makes one cabinet with a stored and
// an MSZIP folder, generates the same bytes again into expected and opens the archive that the
// fixture's tests query. The order of expected has to match the entry order, since one index
// serves for both. A separate test shuffles the records of three folders and checks the order the
// entries come out in.
class OneCabinet : public ::testing::Test {
 protected:
  void SetUp() override {
    CabinetBuilder cab;
    cab.AddFolderWithFiles(TypeStored, {{"docs\\readme.txt", TextBytes(1000, 1)},
                                        {"docs\\big.bin", RandomBytes(70000, 2)}});
    cab.AddFolderWithFiles(
        TypeMszip,
        {{"text.txt", TextBytes(100000, 3)}, {"empty", {}}, {"tail.txt", TextBytes(5000, 4)}});
    // Index 0 is readme.txt, the first file added. The record has to be changed before Build
    // writes it out. DOS times count in steps of two seconds, so an even second such as 6
    // survives.
    cab.files()[0].attributes = ArchiveReadOnly | ArchiveHidden;
    cab.files()[0].date = DosDate(2001, 2, 3);
    cab.files()[0].time = DosTime(4, 5, 6);
    memory.Put("one.cab", cab.Build());
    expected = {
        TextBytes(1000, 1), RandomBytes(70000, 2), TextBytes(100000, 3), {}, TextBytes(5000, 4)};
    archive = OpenFromMemory(memory, "one.cab");
    ASSERT_NE(archive, nullptr);
  }

  // Declared before archive and so destroyed after it: closing the archive calls back into memory
  // to close the streams.
  MemoryIo memory;
  std::vector<Bytes> expected;
  ArchivePtr archive;
};

TEST_F(OneCabinet, ListsEveryFileWithItsRecord) {
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 5u);
  ASSERT_EQ(ArchiveFolderCount(archive.get()), 2u);
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), 1u);

  const ArchiveEntry* first = ArchiveEntryInfo(archive.get(), 0);
  EXPECT_STREQ(first->storedName, "docs\\readme.txt");
  EXPECT_STREQ(first->name, "docs/readme.txt");
  EXPECT_EQ(first->size, 1000u);
  EXPECT_EQ(first->attributes, ArchiveReadOnly | ArchiveHidden);
  EXPECT_EQ(first->hasTime, 1);
  EXPECT_EQ(first->time, 981173106);  // 2001-02-03 04:05:06 UTC
  EXPECT_EQ(first->method, ArchiveStored);
  EXPECT_EQ(first->folder, 0u);
  EXPECT_EQ(first->firstCabinet, 0u);
  EXPECT_EQ(first->lastCabinet, 0u);

  const ArchiveEntry* text = ArchiveEntryInfo(archive.get(), 2);
  EXPECT_STREQ(text->name, "text.txt");
  EXPECT_EQ(text->method, ArchiveMszip);
  EXPECT_EQ(text->folder, 1u);
  EXPECT_EQ(text->folderOffset, 0u);
  // Offsets count decoded bytes within the folder: text.txt takes 0 to 99999 and the empty file
  // adds nothing, so tail.txt starts at 100000.
  EXPECT_EQ(ArchiveEntryInfo(archive.get(), 4)->folderOffset, 100000u);

  const ArchiveFolder* mszip = ArchiveFolderInfo(archive.get(), 1);
  EXPECT_EQ(mszip->method, ArchiveMszip);
  EXPECT_EQ(mszip->blockCount, 4u);  // 105000 bytes in blocks of 32768
  EXPECT_EQ(ArchiveEntryInfo(archive.get(), 5), nullptr);
  EXPECT_EQ(ArchiveFolderInfo(archive.get(), 2), nullptr);

  const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive.get(), 0);
  EXPECT_STREQ(cabinet->path, "one.cab");
  EXPECT_STREQ(cabinet->fileName, "one.cab");
  EXPECT_EQ(cabinet->status, ArchiveOk);
  EXPECT_EQ(cabinet->folderCount, 2u);
  EXPECT_EQ(cabinet->fileCount, 5u);
  EXPECT_STREQ(cabinet->nextCabinet, "");
  EXPECT_EQ(cabinet->cabinetSize, memory.File("one.cab").size());
}

TEST_F(OneCabinet, ExtractsEveryFileInOrderAndOutOfOrder) {
  for (size_t i = 0; i < expected.size(); ++i) {
    ArchiveResult result;
    EXPECT_EQ(Extract(archive.get(), i, &result), expected[i]) << i;
    EXPECT_EQ(result, ArchiveOk);
    EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveOk);
  }
  // 4 then 0 changes folder, the second 2 repeats an entry, and 1 then 3 changes folder again.
  // What was extracted before must not affect the bytes.
  for (size_t i : {4, 0, 2, 2, 1, 3}) {
    ArchiveResult result;
    EXPECT_EQ(Extract(archive.get(), i, &result), expected[i]) << i;
    EXPECT_EQ(result, ArchiveOk);
  }
}

TEST_F(OneCabinet, TestsEveryFile) {
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(ArchiveTest(archive.get(), i), ArchiveOk);
}

TEST_F(OneCabinet, RefusesAnEntryOutOfRangeAndAMissingSink) {
  EXPECT_EQ(ArchiveTest(archive.get(), 5), ArchiveBadArgument);
  EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveBadArgument);
  EXPECT_EQ(ArchiveLastError(archive.get())->entry, 5);
  EXPECT_EQ(ArchiveExtractToSink(archive.get(), 0, nullptr, nullptr), ArchiveBadArgument);
  EXPECT_EQ(ArchiveTest(nullptr, 0), ArchiveBadArgument);
  EXPECT_EQ(ArchiveEntryCount(nullptr), 0u);
  // With no archive to hold an error, the call still gives a record that can be read, not null.
  EXPECT_EQ(ArchiveLastError(nullptr)->result, ArchiveBadArgument);
  // The next operation starts clean.
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
  EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveOk);
}

// A nonzero return asks for the extraction to stop; AppendToBytes returns 0 to go on.
int32_t StopAtOnce(void*, const uint8_t*, size_t) {
  return 1;
}

TEST_F(OneCabinet, ASinkThatStopsAbortsOnlyThatExtraction) {
  EXPECT_EQ(ArchiveExtractToSink(archive.get(), 2, StopAtOnce, nullptr), ArchiveAborted);
  EXPECT_EQ(ArchiveLastError(archive.get())->entry, 2);
  ArchiveResult result;
  // Entry 4 lies behind entry 2 in the same folder, so this fails if the aborted extraction leaves
  // a wrong position in that folder.
  EXPECT_EQ(Extract(archive.get(), 4, &result), expected[4]);
  EXPECT_EQ(result, ArchiveOk);
}

TEST_F(OneCabinet, ClosesEveryStreamItOpened) {
  ArchiveResult result;
  Extract(archive.get(), 2, &result);
  archive.reset();
  // The count goes up with each successful Open and down with each Close, so zero means that they
  // balance.
  EXPECT_EQ(memory.openStreams, 0u);
}

}  // namespace
}  // namespace quillo::test

namespace quillo::test {
namespace {

TEST(EntryOrder, RecordsListedOutOfOrderComeInFolderAndOffsetOrder) {
  // Records of three folders listed shuffled, with repeated offsets (of empty files, which
  // overlap nothing): the entries are sorted by folder and offset, equal offsets in the order
  // listed, and every record is one entry.
  CabinetBuilder cab;
  for (int f = 0; f < 3; ++f)
    cab.AddFolder().Stored(TextBytes(1000, f));
  struct Listed {
    std::string name;
    uint16_t folder;
    uint32_t offset;
    uint32_t size;
  };
  std::vector<Listed> listed;
  // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same records on every
  // run.
  uint32_t state = 12345;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245 + 12345;
    const uint16_t folder = static_cast<uint16_t>((state >> 16) % 3);
    // Multiples of 20 from 0 to 980. Three folders times 50 offsets make 150 places for 300
    // records, so repeated offsets are certain.
    const uint32_t offset = (state >> 8) % 50 * 20;
    std::string name = "r";
    name += std::to_string(i);
    listed.push_back({name, folder, offset, 0});
  }
  // One file of each folder with bytes, at a place no empty record shares.
  for (uint16_t f = 0; f < 3; ++f)
    listed.push_back({"data" + std::to_string(f), f, 995, 5});
  for (const Listed& record : listed)
    cab.AddFile(record.name, record.size, record.offset, record.folder);
  MemoryIo memory;
  memory.Put("order.cab", cab.Build());
  ArchivePtr archive = OpenFromMemory(memory, "order.cab");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), listed.size());

  std::vector<Listed> sorted = listed;
  // Has to be stable: records equal in folder and offset must stay in the order listed, as the
  // entries are expected to.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Listed& a, const Listed& b) {
    return a.folder != b.folder ? a.folder < b.folder : a.offset < b.offset;
  });
  for (size_t i = 0; i < sorted.size(); ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), i);
    EXPECT_EQ(entry->name, sorted[i].name) << i;
    EXPECT_EQ(entry->folder, sorted[i].folder) << i;
    EXPECT_EQ(entry->folderOffset, sorted[i].offset) << i;
  }
  for (uint16_t f = 0; f < 3; ++f) {
    // Looked up by name because sorting moves the record. Its five bytes, 995 to 999, are the last
    // of the folder.
    const size_t data = FindEntry(archive.get(), "data" + std::to_string(f));
    ArchiveResult result;
    const Bytes text = TextBytes(1000, f);
    EXPECT_EQ(Extract(archive.get(), data, &result), Bytes(text.begin() + 995, text.end()));
    EXPECT_EQ(result, ArchiveOk);
  }
}

}  // namespace
}  // namespace quillo::test
