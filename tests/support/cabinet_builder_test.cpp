/*
 * Checks the cabinet writer by building cabinets in memory, reading them back with a separate
 * reader and comparing the result with what went in. The single-cabinet tests parse the bytes or
 * look at fixed offsets in them, which also covers fields that are wrong on purpose. The set tests
 * run the same three folders through different size and block budgets and hand each result to one
 * checker. That checker verifies the headers and the order of continued files, then the run of
 * cabinets listing each file, and last gathers each folder's blocks across the cabinets and
 * decodes them.
 */
#include "tests/support/cabinet_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/cabinet_reader.h"

namespace quillo::test {
namespace {

using reader::Parse;

// Decodes every block of a folder as the format says: stored bytes as they are, MSZIP blocks
// inflated behind "CK" with the previous block's bytes as dictionary. Split parts are joined.
Bytes DecodeFolder(const std::vector<const reader::Block*>& blocks, uint16_t type) {
  Bytes folder;
  Bytes previous;
  // Carries compressed bytes over from one block to the next, so a block cut by a cabinet boundary
  // is decoded only once both parts are there.
  Bytes pending;  // the first part of a split block
  for (const reader::Block* block : blocks) {
    pending.insert(pending.end(), block->data.begin(), block->data.end());
    // An uncompressedSize of 0 marks a first part; the part after it carries the size of the whole
    // block.
    if (block->uncompressedSize == 0) continue;
    Bytes decoded;
    if ((type & 0xF) == TypeMszip) {
      // The limit applies to the joined block, not to its parts, so it is checked after joining.
      EXPECT_LE(pending.size(), MaxMszipBlockData);
      EXPECT_EQ(pending.at(0), 'C');
      EXPECT_EQ(pending.at(1), 'K');
      decoded = reader::Inflate(Bytes(pending.begin() + 2, pending.end()), previous);
    } else {
      decoded = pending;
    }
    EXPECT_EQ(decoded.size(), block->uncompressedSize);
    EXPECT_LE(decoded.size(), MaxBlockSize);
    folder.insert(folder.end(), decoded.begin(), decoded.end());
    // Each block's dictionary is the decoded output of the block before it, not the whole folder
    // so far.
    previous = decoded;
    pending.clear();
  }
  // Bytes left over mean that the last block was a first part whose rest never came.
  EXPECT_TRUE(pending.empty()) << "a split block without its second part";
  return folder;
}

TEST(ChecksumTest, MatchesTheWorkedExamples) {
  Bytes abc = ToBytes("abc");
  // Fewer than four bytes are all tail, first byte most significant: 61 62 63 gives 0x616263.
  EXPECT_EQ(ChecksumBytes(abc.data(), abc.size(), 0), 0x00616263u);
  Bytes seven = ToBytes("abcdefg");
  // "abcd" read little-endian is 0x64636261 and the tail "efg" is 0x656667; XORed they give
  // 0x64060406. The two halves use opposite byte orders, which is why both are tested together.
  EXPECT_EQ(ChecksumBytes(seven.data(), seven.size(), 0), 0x64060406u);
  // The data give 0x00616263, which seeds the run over the size fields 03 00 03 00, read as
  // 0x00030003. The XOR is 0x00626260.
  EXPECT_EQ(BlockChecksum(3, 3, {}, abc), 0x00626260u);
  Bytes two = {0x12, 0x34};
  EXPECT_EQ(ChecksumBytes(two.data(), two.size(), 0), 0x1234u);
}

TEST(CabinetBuilderTest, SingleCabinetReadsBackFieldByField) {
  CabinetBuilder cab;
  cab.SetId(0x1234)
      .CabinetIndex(2)
      .PrevCabinet("one.cab", "disk one")
      .NextCabinet("three.cab", "disk three")
      .HeaderReserve({1, 2, 3, 4, 5})
      .FolderReserveSize(3)
      .DataReserveSize(2);
  // Large enough that the first file crosses the 32768-byte block limit and the second starts
  // inside the second block.
  Bytes first = TextBytes(40000, 3);
  Bytes second = RandomBytes(1000, 4);
  cab.AddFolderWithFiles(TypeMszip, {{"first.txt", first}, {"second.bin", second}});
  Folder& stored = cab.AddFolder(TypeStored);
  stored.Stored(ToBytes("abc"));
  // AddFile returns the stored record, so a field without a parameter can be set on it. Folder
  // index 1 is the stored folder, added after the MSZIP one.
  cab.AddFile("third.txt", 3, 0, 1).attributes = 0x61;
  CabinetLayout layout;
  Bytes bytes = cab.Build(&layout);

  reader::Cabinet parsed = Parse(bytes);
  EXPECT_EQ(parsed.signature, 0x4643534Du);
  EXPECT_EQ(parsed.cabinetSize, bytes.size());
  EXPECT_EQ(parsed.versionMinor, 3);
  EXPECT_EQ(parsed.versionMajor, 1);
  // Both neighbours and a reserve were given, so the computed bits are 1 + 2 + 4.
  EXPECT_EQ(parsed.flags, 0x0007);
  EXPECT_EQ(parsed.setId, 0x1234);
  EXPECT_EQ(parsed.cabinetIndex, 2);
  EXPECT_EQ(parsed.headerReserve, Bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(parsed.folderReserveSize, 3);
  EXPECT_EQ(parsed.dataReserveSize, 2);
  EXPECT_EQ(parsed.prevCabinet, "one.cab");
  EXPECT_EQ(parsed.prevDisk, "disk one");
  EXPECT_EQ(parsed.nextCabinet, "three.cab");
  EXPECT_EQ(parsed.nextDisk, "disk three");
  EXPECT_EQ(parsed.folderTable, layout.folderTable);
  EXPECT_EQ(parsed.firstFileOffset, layout.firstFile);
  // Two folder records of 8 bytes, each followed by its 3-byte reserve, lie between the folder
  // table and the files.
  EXPECT_EQ(parsed.firstFileOffset, layout.folderTable + 2 * (8 + 3));

  ASSERT_EQ(parsed.folders.size(), 2u);
  EXPECT_EQ(parsed.folders[0].blockCount, 2);  // 41000 bytes: 32768 + 8232
  EXPECT_EQ(parsed.folders[0].reserve.size(), 3u);
  for (const reader::FolderRecord& folder : parsed.folders) {
    for (const reader::Block& block : folder.blocks) {
      EXPECT_EQ(block.checksum, reader::ExpectedChecksum(block)) << "block at " << block.offset;
      EXPECT_EQ(block.reserve.size(), 2u);
    }
  }
  std::vector<const reader::Block*> blocks;
  for (const reader::Block& block : parsed.folders[0].blocks)
    blocks.push_back(&block);
  // The folder holds both files back to back, so its decoded bytes are compared with the two
  // contents joined.
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(DecodeFolder(blocks, TypeMszip), joined);

  ASSERT_EQ(parsed.files.size(), 3u);
  EXPECT_EQ(parsed.files[1].name, "second.bin");
  EXPECT_EQ(parsed.files[1].fileSize, 1000u);
  // Counted in uncompressed bytes from the start of the folder: the second file begins where the
  // 40000 bytes of the first end.
  EXPECT_EQ(parsed.files[1].folderOffset, 40000u);
  EXPECT_EQ(parsed.files[1].folderIndex, 0);
  EXPECT_EQ(parsed.files[2].folderIndex, 1);
  EXPECT_EQ(parsed.files[2].attributes, 0x61);
  // These fields were never set, so this ties the default words in FileEntry to the dates their
  // comments give: (44 << 9) | (1 << 5) | 1 is 0x5821.
  EXPECT_EQ(parsed.files[2].date, DosDate(2024, 1, 1));
  EXPECT_EQ(parsed.files[2].time, DosTime(12, 0, 0));
}

TEST(CabinetBuilderTest, MszipBlocksUseThePreviousBlockAsDictionary) {
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(TypeMszip);
  Bytes text = TextBytes(5000, 9);
  // Level 9 here and the default level below: the dictionary is the uncompressed text, so the two
  // blocks need not share options.
  folder.Mszip(text, {.level = 9, .strategy = Z_DEFAULT_STRATEGY});
  folder.Mszip(text);  // the same bytes again: almost nothing but one back-reference
  EXPECT_LT(folder.blocks[1].data.size(), 100u);
  // Without the dictionary the back-references reach before the start of the output, so inflating
  // has to fail. This shows that the block really depends on its predecessor. The + 2 skips "CK".
  EXPECT_THROW(
      reader::Inflate(Bytes(folder.blocks[1].data.begin() + 2, folder.blocks[1].data.end()), {}),
      std::runtime_error);
  EXPECT_EQ(
      reader::Inflate(Bytes(folder.blocks[1].data.begin() + 2, folder.blocks[1].data.end()), text),
      text);
}

TEST(CabinetBuilderTest, IncompressibleMszipBlockStaysWithinTheDecoderLimit) {
  for (int level : {1, 6, 9}) {
    // Random bytes do not shrink, so this exercises the fallback to level 0. One stored deflate
    // block adds 5 bytes and "CK" adds 2: 32775 in all, below the limit of 32780.
    Bytes block = MszipBlockData(RandomBytes(MaxBlockSize, 5), {}, level);
    EXPECT_LE(block.size(), MaxMszipBlockData) << "level " << level;
    // The size alone would not show lost data, so the block is also decoded. RandomBytes gives the
    // same sequence for the same seed, so calling it again yields the expected bytes.
    EXPECT_EQ(reader::Inflate(Bytes(block.begin() + 2, block.end()), {}),
              RandomBytes(MaxBlockSize, 5));
  }
}

// Each row damages one field; the check reads the field back.
TEST(CabinetBuilderTest, WritesTheFieldValuesItIsGiven) {
  struct Case {
    const char* name;
    void (*build)(CabinetBuilder&);
    void (*check)(const Bytes&);
  };
  // Each build function changes a cabinet that already has one folder, one block and one file, so
  // a row can reach folders()[0].blocks[0] directly.
  const Case cases[] = {
      {"version bytes as given", [](CabinetBuilder& cab) { cab.Version(2, 1); },
       [](const Bytes& bytes) { EXPECT_EQ(Parse(bytes).versionMinor, 2); }},
      {"unknown flag bits kept beside the computed ones",
       [](CabinetBuilder& cab) { cab.ExtraFlags(0xFFF8).NextCabinet("n", "d"); },
       [](const Bytes& bytes) {
         // 0xFFF8 from the caller and 0x0002 for the next cabinet combine to 0xFFFA.
         EXPECT_EQ(Parse(bytes).flags, 0xFFFA);
         EXPECT_EQ(Parse(bytes).nextCabinet, "n");
       }},
      {"header reserve size field differs from the bytes",
       [](CabinetBuilder& cab) {
         cab.HeaderReserve({9, 9}).HeaderReserveSizeField(7);
       },
       [](const Bytes& bytes) {
         EXPECT_EQ(bytes[36] | (bytes[37] << 8), 7);
         // Header 36, reserve sizes 4, header reserve 2, folder 8, file 16 + 1, block header 8,
         // data 3. Only the 2 real reserve bytes count, not the 7 claimed by the field.
         EXPECT_EQ(bytes.size(), 36u + 4 + 2 + 8 + 17 + 8 + 3);
       }},
      {"empty reserve writes four zero bytes", [](CabinetBuilder& cab) { cab.EmptyReserve(); },
       [](const Bytes& bytes) {
         EXPECT_EQ(Parse(bytes).flags, 0x0004);
         EXPECT_EQ(Bytes(bytes.begin() + 36, bytes.begin() + 40), Bytes(4, 0));
       }},
      {"unterminated neighbour name",
       [](CabinetBuilder& cab) { cab.PrevCabinetRaw(ToBytes("xyz"), ToBytes("")); },
       [](const Bytes& bytes) {
         // Offset 30 is the low byte of the flags word: 24 bytes of 32-bit fields, 2 version bytes
         // and two 16-bit counts come before it.
         EXPECT_EQ(bytes[30], 0x01);
         // The name has no NUL and the disk is empty, so the folder record starts right behind it
         // at 39. Its block offset is 39 + 8 + 17 = 64, which is the character '@'.
         EXPECT_EQ(Bytes(bytes.begin() + 36, bytes.begin() + 40),
                   ToBytes("xyz@"));  // firstBlockOffset 64 follows
       }},
      {"wrong checksum is the right one with a bit flipped",
       [](CabinetBuilder& cab) { cab.folders()[0].blocks[0].checksum = Checksum::Wrong; },
       [](const Bytes& bytes) {
         // Copied by value, since the parsed cabinet is a temporary that is gone after this
         // statement.
         reader::Block block = Parse(bytes).folders[0].blocks[0];
         EXPECT_EQ(block.checksum, reader::ExpectedChecksum(block) ^ 1);
       }},
      {"zero checksum",
       [](CabinetBuilder& cab) { cab.folders()[0].blocks[0].checksum = Checksum::Zero; },
       [](const Bytes& bytes) { EXPECT_EQ(Parse(bytes).folders[0].blocks[0].checksum, 0u); }},
      {"counts, offsets and sizes overridden",
       [](CabinetBuilder& cab) {
         cab.CabinetSizeField(1).FirstFileOffsetField(2).FolderCountField(0).FileCountField(0);
         cab.folders()[0].blockCountField = 5;
         cab.folders()[0].firstBlockOffsetField = 6;
         cab.folders()[0].compressionType = 0x1234;
       },
       [](const Bytes& bytes) {
         reader::Cabinet parsed = Parse(bytes);
         EXPECT_EQ(parsed.cabinetSize, 1u);
         EXPECT_EQ(parsed.firstFileOffset, 2u);
         // The counts in the header are 0, so the folder record is read from the bytes. Without an
         // optional part it starts at 36: offset at 36, block count at 40, type at 42.
         EXPECT_EQ(bytes[36] | (bytes[37] << 8) | (bytes[38] << 16), 6);
         EXPECT_EQ(bytes[40], 5);
         EXPECT_EQ(bytes[42] | (bytes[43] << 8), 0x1234);
       }},
      {"truncated at a byte", [](CabinetBuilder& cab) { cab.TruncateAt(30); },
       [](const Bytes& bytes) { EXPECT_EQ(bytes.size(), 30u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CabinetBuilder cab;
    cab.AddFolder(TypeStored).Stored(ToBytes("abc"));
    // The empty name is written as a single NUL, which makes the file record exactly 17 bytes, the
    // figure the size and offset checks above count on.
    cab.AddFile("f", 3, 0, 0).name = "";
    c.build(cab);
    c.check(cab.Build());
  }
}

// The files of `folders` read back from a set: every cabinet parsed, file records checked
// against the ranges their data lie in, and the folders' data decoded and compared.
void CheckSet(const std::vector<SetFolder>& folders, const std::vector<BuiltCabinet>& set,
              const SetOptions& options) {
  // Filled completely before anything points into it: the block pointers gathered at the end refer
  // to blocks inside these cabinets.
  std::vector<reader::Cabinet> cabinets;
  for (const BuiltCabinet& built : set)
    cabinets.push_back(Parse(built.bytes));
  size_t last = cabinets.size() - 1;
  for (size_t c = 0; c < cabinets.size(); ++c) {
    SCOPED_TRACE("cabinet " + std::to_string(c));
    const reader::Cabinet& cabinet = cabinets[c];
    EXPECT_EQ(set[c].name, SetCabinetName(options, c));
    EXPECT_EQ(cabinet.setId, options.setId);
    EXPECT_EQ(cabinet.cabinetIndex, c);
    EXPECT_EQ((cabinet.flags & 1) != 0, c > 0);
    EXPECT_EQ((cabinet.flags & 2) != 0, c < last);
    if (c > 0) {
      EXPECT_EQ(cabinet.prevCabinet, set[c - 1].name);
    }
    if (c < last) {
      EXPECT_EQ(cabinet.nextCabinet, set[c + 1].name);
    }
    if (options.maxCabinetSize != 0) {
      EXPECT_LE(set[c].bytes.size(), options.maxCabinetSize);
    }
    for (const reader::FolderRecord& folder : cabinet.folders) {
      for (const reader::Block& block : folder.blocks) {
        // With checksums switched off the field must be exactly 0, not just unchecked.
        EXPECT_EQ(block.checksum, options.checksums ? reader::ExpectedChecksum(block) : 0u);
      }
    }
    // Continued files first; a cabinet's continued files are the earlier one's running on.
    bool continuedPart = true;
    std::vector<std::string> fromPrev;
    for (const reader::FileRecord& file : cabinet.files) {
      // The mask ignores bit 1, so it matches 0xFFFD and 0xFFFF, the two marks for a file that
      // began earlier, but not 0xFFFE.
      bool continued = (file.folderIndex & 0xFFFD) == 0xFFFD;
      // continuedPart turns false at the first file that starts here; a continued file after that
      // breaks the order.
      EXPECT_TRUE(continuedPart || !continued) << file.name << " continued after an own file";
      continuedPart = continued;
      if (continued) fromPrev.push_back(file.name);
    }
    if (c > 0) {
      std::vector<std::string> toNext;
      for (const reader::FileRecord& file : cabinets[c - 1].files) {
        // This mask ignores bit 0 instead and matches 0xFFFE and 0xFFFF, the marks for a file that
        // goes on.
        if ((file.folderIndex & 0xFFFE) == 0xFFFE) toNext.push_back(file.name);
      }
      // Comparing the lists in order checks the sequence of the names as well as which files
      // continue.
      EXPECT_EQ(fromPrev, toNext);
    }
    if (c == 0) {
      EXPECT_TRUE(fromPrev.empty());
    }
  }

  // Every file is listed in a run of neighbouring cabinets, marked by its place in the run.
  for (const SetFolder& folder : folders) {
    // Runs from the folder's first byte and is not reset at a cabinet boundary, since folderOffset
    // keeps counting from where the folder began.
    uint32_t offset = 0;
    for (const SetFile& expected : folder.files) {
      SCOPED_TRACE(expected.name);
      std::vector<size_t> where;
      for (size_t c = 0; c < cabinets.size(); ++c) {
        for (const reader::FileRecord& file : cabinets[c].files) {
          // Records are matched by name alone, so every file in a test set needs a name of its
          // own.
          if (file.name != expected.name) continue;
          where.push_back(c);
          EXPECT_EQ(file.fileSize, expected.data.size());
          EXPECT_EQ(file.folderOffset, offset);
          EXPECT_EQ(file.date, expected.date);
          EXPECT_EQ(file.attributes, expected.attributes);
          // This cabinet is already in the list, so more than one entry means the file was also
          // seen earlier.
          bool fromPrev = where.size() > 1;
          bool isLast = c + 1 >= cabinets.size() ||
                        (file.folderIndex != 0xFFFE && file.folderIndex != 0xFFFF);
          uint16_t index = file.folderIndex;
          EXPECT_EQ(index == 0xFFFD || index == 0xFFFF, fromPrev);
          if (!isLast) {
            EXPECT_TRUE(index == 0xFFFE || index == 0xFFFF);
          } else if (!fromPrev) {
            // A file that lies in a single cabinet must name a real folder of that cabinet.
            EXPECT_LT(index, cabinets[c].folderCount);
          }
        }
      }
      // ASSERT rather than EXPECT, because front() and back() below need at least one entry.
      ASSERT_FALSE(where.empty());
      // Cabinets 1, 2 and 3 give 3 - 1 + 1 = 3, equal to the count. A gap, or the same file listed
      // twice in one cabinet, breaks the equality.
      EXPECT_EQ(where.back() - where.front() + 1, where.size()) << "not in neighbouring cabinets";
      offset += static_cast<uint32_t>(expected.data.size());
    }
  }

  // Gather each folder's blocks across the set, by the sizes the folders should have: a folder
  // left unfinished at the end of a cabinet must go on as folder 0 of the next one.
  std::vector<std::vector<const reader::Block*>> setFolders;
  std::vector<uint16_t> types;
  size_t filled = 0;  // uncompressed bytes of the folder being gathered
  auto folderSize = [&](size_t f) {
    size_t size = 0;
    for (const SetFile& file : folders[f].files)
      size += file.data.size();
    return size;
  };
  for (size_t c = 0; c < cabinets.size(); ++c) {
    for (size_t f = 0; f < cabinets[c].folders.size(); ++f) {
      // A folder counts as unfinished until the bytes its files should have are reached. Cabinets
      // do not mark this themselves, so the expected sizes decide whether a record starts a new
      // folder or carries on the last one.
      bool unfinished = !setFolders.empty() && filled < folderSize(setFolders.size() - 1);
      if (unfinished) {
        EXPECT_TRUE(c > 0 && f == 0) << "folder cut off inside cabinet " << c;
      } else {
        setFolders.emplace_back();
        // Taken from the folder's first record only; the decoding below uses it for the parts in
        // later cabinets too.
        types.push_back(cabinets[c].folders[f].compressionType);
        filled = 0;
      }
      for (const reader::Block& block : cabinets[c].folders[f].blocks) {
        setFolders.back().push_back(&block);
        // A first part adds 0 and the second part adds the whole block, so a folder cut inside its
        // last block still counts as unfinished.
        filled += block.uncompressedSize;
      }
    }
  }
  ASSERT_EQ(setFolders.size(), folders.size());
  for (size_t f = 0; f < folders.size(); ++f) {
    Bytes expected;
    for (const SetFile& file : folders[f].files) {
      expected.insert(expected.end(), file.data.begin(), file.data.end());
    }
    EXPECT_EQ(DecodeFolder(setFolders[f], types[f]), expected) << "folder " << f;
  }
}

// The MSZIP folder has 120010 bytes in 4 blocks, the stored one 75000 in 3, the small one 100 in
// 1. The set therefore covers files that span several blocks, blocks shared by two files, and an
// empty file at a folder's very end.
std::vector<SetFolder> ThreeFolders() {
  SetFolder mszip{.compressionType = TypeMszip, .mszip = {}, .files = {}};
  mszip.files = {{"a.txt", TextBytes(70000, 1)},
                 {"b.bin", RandomBytes(50000, 2)},
                 {"c.txt", TextBytes(10, 3)},
                 {"empty", {}}};
  SetFolder stored{.compressionType = TypeStored, .mszip = {}, .files = {}};
  stored.files = {{"d.bin", RandomBytes(45000, 4)}, {"e.txt", TextBytes(30000, 5)}};
  SetFolder small{.compressionType = TypeMszip, .mszip = {.level = 1, .strategy = 0}, .files = {}};
  small.files = {{"f.txt", TextBytes(100, 6)}};
  return {mszip, stored, small};
}

TEST(CabinetSetTest, SizeBudgetSplitsBlocksAndContinuesFiles) {
  SetOptions options;
  options.maxCabinetSize = 30000;
  // Two names for a longer set, so the third cabinet has to fall back to the default name.
  options.cabinetNames = {"one.cab", "two.cab"};
  std::vector<SetFolder> folders = ThreeFolders();
  std::vector<BuiltCabinet> set = BuildSet(folders, options);
  // The random 50000 bytes and the stored 75000 bytes do not shrink, and 125000 bytes cannot fit
  // into four cabinets of 30000.
  ASSERT_GE(set.size(), 5u);
  EXPECT_EQ(set[2].name, "cabinet3.cab");
  CheckSet(folders, set, options);

  // The first cabinet is full to the byte and ends in the first part of a split block.
  reader::Cabinet first = Parse(set[0].bytes);
  // Splitting lets a block fill whatever room is left, so the first cabinet reaches its budget
  // exactly.
  EXPECT_EQ(set[0].bytes.size(), 30000u);
  EXPECT_EQ(first.folders.back().blocks.back().uncompressedSize, 0);
  EXPECT_EQ(first.files.back().folderIndex, 0xFFFE);
}

TEST(CabinetSetTest, BlockBudgetWithForcedSplitsAndReserves) {
  SetOptions options;
  options.blocksPerCabinet = 2;
  options.reserves = true;
  options.headerReserveSize = 6;
  options.folderReserveSize = 2;
  options.dataReserveSize = 3;
  options.checksums = false;
  std::vector<SetFolder> folders = ThreeFolders();
  std::vector<BuiltCabinet> set = BuildSet(folders, options);
  CheckSet(folders, set, options);
  // a.txt touches the first three blocks. With two parts per cabinet the first holds block 0 and
  // half of block 1, the second the rest of block 1 and half of block 2, so the middle cabinet
  // must mark the file 0xFFFF.
  bool sawPrevAndNext = false;
  for (const BuiltCabinet& built : set) {
    reader::Cabinet cabinet = Parse(built.bytes);
    EXPECT_EQ(cabinet.headerReserve.size(), 6u);
    EXPECT_EQ(cabinet.dataReserveSize, 3);
    size_t parts = 0;
    for (const reader::FolderRecord& folder : cabinet.folders)
      parts += folder.blocks.size();
    // The two halves of a split block each count as one part of the budget.
    EXPECT_LE(parts, 2u);
    for (const reader::FileRecord& file : cabinet.files) {
      sawPrevAndNext = sawPrevAndNext || file.folderIndex == 0xFFFF;
    }
  }
  EXPECT_TRUE(sawPrevAndNext) << "a.txt spans three cabinets";
}

TEST(CabinetSetTest, WithoutSplitsEveryBlockIsWhole) {
  SetOptions options;
  // Leaves room for a whole 32768-byte block and the records, which the budget needs when blocks
  // may not be cut.
  options.maxCabinetSize = 40000;
  options.splitBlocks = false;
  std::vector<SetFolder> folders = ThreeFolders();
  std::vector<BuiltCabinet> set = BuildSet(folders, options);
  CheckSet(folders, set, options);
  for (const BuiltCabinet& built : set) {
    for (const reader::FolderRecord& folder : Parse(built.bytes).folders) {
      // 0 would mark the first part of a split block.
      for (const reader::Block& block : folder.blocks)
        EXPECT_NE(block.uncompressedSize, 0);
    }
  }
}

TEST(CabinetSetTest, WithoutBudgetOneCabinetHoldsEverything) {
  std::vector<SetFolder> folders = ThreeFolders();
  std::vector<BuiltCabinet> set = BuildSet(folders);
  ASSERT_EQ(set.size(), 1u);
  CheckSet(folders, set, {});
  reader::Cabinet cabinet = Parse(set[0].bytes);
  // No neighbours and no reserve, so no flag is set.
  EXPECT_EQ(cabinet.flags, 0);
  EXPECT_EQ(cabinet.files.size(), 7u);
}

// The layout rules hold for every budget, whether boundaries fall inside blocks or between them.
TEST(CabinetSetTest, LayoutIsConsistentForManyBudgets) {
  struct Case {
    const char* name;
    uint32_t maxCabinetSize;
    uint32_t blocksPerCabinet;
    bool splitBlocks;
    bool reserves;
  };
  // 33500 leaves 732 bytes beside a full stored block for header and records, so nearly every
  // boundary falls close to a block's end. 70001 has room for two full blocks and a piece of a
  // third.
  const Case cases[] = {
      {"one block part per cabinet, split", 0, 1, true, false},
      {"one block per cabinet, whole", 0, 1, false, true},
      {"three blocks per cabinet, split", 0, 3, true, true},
      {"size just above one block, split", 33500, 0, true, false},
      {"size just above one block, whole", 33500, 0, false, true},
      {"roomy size, split, with reserves", 70001, 0, true, true},
  };
  std::vector<SetFolder> folders = ThreeFolders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOptions options;
    options.maxCabinetSize = c.maxCabinetSize;
    options.blocksPerCabinet = c.blocksPerCabinet;
    options.splitBlocks = c.splitBlocks;
    options.reserves = c.reserves;
    options.dataReserveSize = c.reserves ? 5 : 0;
    options.folderReserveSize = c.reserves ? 1 : 0;
    std::vector<BuiltCabinet> set = BuildSet(folders, options);
    // Guards the rows themselves: a budget that fits everything into one cabinet would leave the
    // rules for continued files untested.
    EXPECT_GT(set.size(), 1u);
    CheckSet(folders, set, options);
  }
}

TEST(DosTimeTest, PacksFields) {
  // Year 0 of the format, month 1 shifted by 5 and day 1: 0 + 32 + 1 = 0x21.
  EXPECT_EQ(DosDate(1980, 1, 1), 0x0021);
  EXPECT_EQ(DosDate(2024, 12, 31), ((2024 - 1980) << 9) | (12 << 5) | 31);
  // Seconds are halved and rounded down to fit five bits, so 59 is stored as 29.
  EXPECT_EQ(DosTime(23, 59, 59), (23 << 11) | (59 << 5) | 29);
}

}  // namespace
}  // namespace quillo::test
