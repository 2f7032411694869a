// Entries read like files through ArchiveReader: the same bytes as a sink gets, each folder
// decoded once in folder order, readers that take turns or outlive their Archive, failures that
// stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

// Two MSZIP folders and a stored one over cabinets of two block parts, blocks split between.
std::vector<SetFolder> ReaderFolders() {
  // The first folder decodes to 118000 bytes, four blocks at 32768 bytes each: a.txt ends at 70000
  // inside block 2, b.bin runs on into block 3, and c.txt lies wholly in block 3. The tests rely
  // on the entry numbers that follow: 0 a.txt, 1 b.bin, 2 c.txt, 3 d.bin, 4 empty, 5 e.txt.
  return {SetFolder{TypeMszip,
                    {},
                    {{"a.txt", TextBytes(70000, 1)},
                     {"dir\\b.bin", RandomBytes(45000, 2)},
                     {"c.txt", TextBytes(3000, 3)}}},
          SetFolder{TypeStored, {}, {{"d.bin", RandomBytes(40000, 4)}, {"empty", {}}}},
          SetFolder{TypeMszip, {}, {{"e.txt", TextBytes(100, 5)}}}};
}

// Opens the set from its first cabinet, with each file's data in expected under its entry index.
// Tests that change the file list have to keep the two in step.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOptions options;
    options.blocksPerCabinet = 2;
    memory.PutSet(BuildSet(ReaderFolders(), options));
    archive = OpenFromMemory(memory, SetCabinetName(options, 0));
    ASSERT_NE(archive, nullptr);
    for (const SetFolder& folder : ReaderFolders())
      for (const SetFile& file : folder.files)
        expected.push_back(file.data);
  }

  // The rest of the entry through `reader` in reads of `step` bytes.
  static Bytes ReadRest(ArchiveReader* reader, size_t step, ArchiveResult* result) {
    // Ends on a failure, a read of zero bytes or a short read. For 70000 bytes and a step of 7,
    // read 10000 is still full and one more read of zero ends the loop; with a step of 32769 the
    // third read brings 4462 bytes and is the last.
    Bytes bytes;
    std::vector<uint8_t> buffer(step);
    for (;;) {
      size_t count = 0;
      *result = ArchiveReaderRead(reader, buffer.data(), step, &count);
      // Appended before the result is looked at, so bytes delivered along with a failure are kept.
      bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(count));
      if (*result != ArchiveOk || count == 0) return bytes;
      // A read fills the whole buffer unless the end came first.
      if (count < step) {
        // At the end, a further read must still answer ArchiveOk with a count of zero. ASSERT
        // cannot be used here, as it needs a function returning void.
        EXPECT_EQ(ArchiveReaderRead(reader, buffer.data(), step, &count), ArchiveOk);
        EXPECT_EQ(count, 0u);
        return bytes;
      }
    }
  }

  MemoryIo memory;
  ArchivePtr archive;
  std::vector<Bytes> expected;  // by entry: the files are listed in folder order
};

TEST_F(Readers, GiveEveryEntryAsTheSinkDoesAndDecodeEachFolderOnceInFolderOrder) {
  ASSERT_EQ(ArchiveEntryCount(archive.get()), expected.size());
  // Leaves out what was read while the archive was opened.
  memory.ResetCounts();
  for (size_t i = 0; i < expected.size(); ++i) {
    ArchiveResult result = ArchiveOk;
    EXPECT_EQ(Extract(archive.get(), i, &result), expected[i]) << i;
    EXPECT_EQ(result, ArchiveOk);
  }
  // The pass through the sink sets the measure: a pass of readers that fetched a folder's blocks a
  // second time would exceed these counts.
  const size_t bytesBySink = memory.bytesRead;
  const size_t opensBySink = memory.opens;
  // Reads of every size: one byte, odd sizes across block ends, more than a block, more than
  // the entry.
  for (const size_t step : {size_t{1}, size_t{7}, size_t{4096}, size_t{32769}, size_t{1} << 20}) {
    memory.ResetCounts();
    for (size_t i = 0; i < expected.size(); ++i) {
      ArchiveReader* reader = nullptr;
      ASSERT_EQ(ArchiveEntryOpen(archive.get(), i, &reader), ArchiveOk);
      ArchiveResult result = ArchiveOk;
      EXPECT_EQ(ReadRest(reader, step, &result), expected[i]) << "entry " << i << " step " << step;
      EXPECT_EQ(result, ArchiveOk);
      ArchiveReaderClose(reader);
    }
    EXPECT_EQ(memory.bytesRead, bytesBySink) << step;
    EXPECT_EQ(memory.opens, opensBySink) << step;
  }
}

TEST_F(Readers, TakingTurnsWithOtherReadersAndExtractionsKeepsEachOnesPlace) {
  ArchiveReader* first = nullptr;
  ArchiveReader* second = nullptr;
  ArchiveReader* again = nullptr;  // a second reader of the first entry
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 0, &first), ArchiveOk);
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 1, &second), ArchiveOk);
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 0, &again), ArchiveOk);
  Bytes read[3];
  ArchiveReader* readers[3] = {first, second, again};
  std::vector<uint8_t> buffer(10007);
  bool more = true;
  for (int turn = 0; more; ++turn) {
    more = false;
    for (int r = 0; r < 3; ++r) {
      size_t count = 0;
      // The buffers are 10007, 5003 and 3335 bytes, so the readers drift apart: their entries are
      // used up after 7, 9 and 21 reads. Those done early are still read in each turn and must add
      // nothing. The 22nd turn brings no bytes from any reader and ends the loop.
      ASSERT_EQ(ArchiveReaderRead(readers[r], buffer.data(), buffer.size() / (r + 1), &count),
                ArchiveOk);
      read[r].insert(read[r].end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(count));
      more = more || count > 0;
    }
    // An extraction of another folder between the turns.
    ArchiveResult result = ArchiveOk;
    if (turn % 2 == 0) {
      EXPECT_EQ(Extract(archive.get(), 3, &result), expected[3]);
    }
  }
  EXPECT_EQ(read[0], expected[0]);
  EXPECT_EQ(read[1], expected[1]);
  EXPECT_EQ(read[2], expected[0]);
  for (ArchiveReader* reader : readers)
    ArchiveReaderClose(reader);
}

TEST_F(Readers, KeepTheirPlaceWhenTheirFolderIsMeasuredBetweenReads) {
  ArchiveReader* reader = nullptr;
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 1, &reader), ArchiveOk);
  Bytes bytes(expected[1].size());
  size_t count = 0;
  // b.bin starts at 70000 in its folder, so this read stops at 90000, within block 2. The
  // measuring below concerns that same folder, and the next read must still go on at 90000 for the
  // remaining 25000 bytes.
  ASSERT_EQ(ArchiveReaderRead(reader, bytes.data(), 20000, &count), ArchiveOk);
  uint64_t stored = 0;
  uint64_t decoded = 0;
  ASSERT_EQ(ArchiveMeasureFolder(archive.get(), 0, &stored, &decoded), ArchiveOk);
  ASSERT_EQ(ArchiveReaderRead(reader, bytes.data() + 20000, bytes.size() - 20000, &count),
            ArchiveOk);
  EXPECT_EQ(count, bytes.size() - 20000);
  EXPECT_EQ(bytes, expected[1]);
  ArchiveReaderClose(reader);
}

TEST_F(Readers, AnEmptyEntryIsAtItsEndAtOnce) {
  ArchiveReader* reader = nullptr;
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 4, &reader), ArchiveOk);
  uint8_t byte = 0;
  // Starts at 1 so that the zero expected below must have been written by the call.
  size_t count = 1;
  EXPECT_EQ(ArchiveReaderRead(reader, &byte, 1, &count), ArchiveOk);
  EXPECT_EQ(count, 0u);
  // A read of nothing needs no buffer.
  EXPECT_EQ(ArchiveReaderRead(reader, nullptr, 0, &count), ArchiveOk);
  ArchiveReaderClose(reader);
}

TEST_F(Readers, OutliveTheirArchiveAndThenAnswerBadArgument) {
  ArchiveReader* reader = nullptr;
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 0, &reader), ArchiveOk);
  uint8_t buffer[100];
  size_t count = 0;
  ASSERT_EQ(ArchiveReaderRead(reader, buffer, sizeof buffer, &count), ArchiveOk);
  archive.reset();
  // Closing the archive closes its streams even with a reader open. The reader stays a valid
  // handle and still needs its own close.
  EXPECT_EQ(memory.openStreams, 0u);
  EXPECT_EQ(ArchiveReaderRead(reader, buffer, sizeof buffer, &count), ArchiveBadArgument);
  EXPECT_EQ(count, 0u);
  ArchiveReaderClose(reader);
}

TEST_F(Readers, RefuseWhatCannotBeRead) {
  // A non-null value that is not dereferenced: it shows that a failed open sets the pointer to
  // null.
  ArchiveReader* reader = reinterpret_cast<ArchiveReader*>(this);
  EXPECT_EQ(ArchiveEntryOpen(archive.get(), expected.size(), &reader), ArchiveBadArgument);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(ArchiveLastError(archive.get())->entry, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(ArchiveEntryOpen(nullptr, 0, &reader), ArchiveBadArgument);
  EXPECT_EQ(ArchiveEntryOpen(archive.get(), 0, nullptr), ArchiveBadArgument);
  size_t count = 0;
  // The address of count serves as a buffer that is not null, so that the missing reader is the
  // one bad argument.
  EXPECT_EQ(ArchiveReaderRead(nullptr, &count, 1, &count), ArchiveBadArgument);
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 0, &reader), ArchiveOk);
  EXPECT_EQ(ArchiveReaderRead(reader, nullptr, 1, &count), ArchiveBadArgument);
  EXPECT_EQ(ArchiveReaderRead(reader, &count, 1, nullptr), ArchiveBadArgument);
  ArchiveReaderClose(reader);
  ArchiveReaderClose(nullptr);
}

// A damaged block in the middle of the first folder.
TEST(ReaderFailures, AreAnsweredWithTheirPlaceAndAgainOnEveryLaterRead) {
  std::vector<CabinetBuilder> builders = DescribeSet(ReaderFolders(), [] {
    SetOptions options;
    options.blocksPerCabinet = 2;
    return options;
  }());
  // Cabinet 0 holds blocks 0 and 1 of the first folder. Block 1 covers bytes 32768 to 65535, which
  // fall within a.txt.
  builders[0].folders()[0].blocks[1].checksum = Checksum::Wrong;
  MemoryIo memory;
  // The names are made from default options, so blocksPerCabinet must have no part in them: they
  // have to equal the neighbour names recorded in the cabinets.
  for (size_t c = 0; c < builders.size(); ++c)
    memory.Put(SetCabinetName({}, c), builders[c].Build());
  ArchivePtr archive = OpenFromMemory(memory, SetCabinetName({}, 0));
  ASSERT_NE(archive, nullptr);
  ArchiveReader* reader = nullptr;
  ASSERT_EQ(ArchiveEntryOpen(archive.get(), 0, &reader), ArchiveOk);
  std::vector<uint8_t> buffer(70000);
  size_t count = 0;
  EXPECT_EQ(ArchiveReaderRead(reader, buffer.data(), buffer.size(), &count),
            ArchiveChecksumMismatch);
  // Block 0 came through before the damaged block.
  EXPECT_EQ(count, 32768u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 32768, TextBytes(70000, 1).begin()));
  // Copied, since the archive's last error can change with the reads below.
  const ArchiveError first = *ArchiveLastError(archive.get());
  EXPECT_EQ(first.folder, 0);
  EXPECT_EQ(first.block, 1);
  EXPECT_EQ(first.entry, 0);
  // The reader must repeat its failure, not go on with block 2.
  EXPECT_EQ(ArchiveReaderRead(reader, buffer.data(), 1, &count), ArchiveChecksumMismatch);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ArchiveLastError(archive.get())->block, 1);
  ArchiveReaderClose(reader);
  // The entry behind it shares the failure at its open.
  EXPECT_EQ(ArchiveEntryOpen(archive.get(), 1, &reader), ArchiveChecksumMismatch);
  // b.bin starts at 70000, behind the damaged block, so the open cannot get to its place. With the
  // pointer null there is no reader to close.
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(ArchiveLastError(archive.get())->entry, 1);
}

}  // namespace
}  // namespace quillo::test
