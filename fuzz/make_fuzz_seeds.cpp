// Writes the seed corpora of the fuzz targets from the cabinet builder:
//   make_fuzz_seeds DIRECTORY
// fills DIRECTORY/mszip_fuzzer, DIRECTORY/cabinet_fuzzer, DIRECTORY/app_fuzzer and
// DIRECTORY/archive_fuzzer (which must exist) with inputs in each target's format (see the head
// comment of each target).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/cabinet_builder.h"

namespace {

using quillo::test::BuildSet;
using quillo::test::BuiltCabinet;
using quillo::test::Bytes;
using quillo::test::SetFile;
using quillo::test::SetFolder;
using quillo::test::SetOptions;
using quillo::test::TextBytes;
using quillo::test::ToBytes;
using quillo::test::TypeMszip;
using quillo::test::TypeStored;

// Root of the output tree. main sets it once before it calls the seed functions, and Save reads it
// for each path it builds.
std::string corpus;
// Sticky: Save sets it when a write fails and nothing clears it. The remaining seeds are still
// tried, and main turns it into exit status 1.
bool failed = false;

void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
  if (!quillo::test::WriteFile(corpus + "/" + target + "/" + name, bytes)) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
    failed = true;
  }
}

// Low byte first, as the targets read it: 300 (0x012C) becomes 2C 01. Bits above the sixteenth are
// dropped, so a length must stay below 65536 to be read back whole.
void PutLe16(Bytes& bytes, size_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// ---- mszip_fuzzer: a limit byte, then [length][wanted][block] records ----

void SaveBlocks(const std::string& name, const std::vector<Bytes>& blocks, uint8_t limit = 4) {
  // The default selector 4 gives the target's full 32768-byte output limit.
  Bytes input{limit};
  for (const Bytes& block : blocks) {
    PutLe16(input, block.size());
    // A wanted count of 0 is read by the target as 32768, so the limit byte alone decides how much
    // of a block is decoded.
    PutLe16(input, 0);
    input.insert(input.end(), block.begin(), block.end());
  }
  Save("mszip_fuzzer", name, input);
}

// A folder's blocks: 32768 bytes each (the last shorter), each deflated with the one before.
std::vector<Bytes> FolderBlocks(const Bytes& data, int level, int strategy) {
  std::vector<Bytes> blocks;
  // The plain bytes of the preceding block, not its compressed form. They are empty for the first
  // block, which therefore has no history to refer back to.
  Bytes previous;
  for (size_t start = 0; start < data.size(); start += quillo::test::MaxBlockSize) {
    // 70000 bytes give blocks of 32768, 32768 and 4464. Empty data never enters the loop and gives
    // no blocks.
    const size_t end = std::min(data.size(), start + quillo::test::MaxBlockSize);
    const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(start),
                     data.begin() + static_cast<std::ptrdiff_t>(end));
    blocks.push_back(quillo::test::MszipBlockData(part, previous, level, strategy));
    previous = part;
  }
  return blocks;
}

void MszipSeeds() {
  const Bytes text = TextBytes(70000, 11);
  SaveBlocks("text-level1", FolderBlocks(text, 1, Z_DEFAULT_STRATEGY));
  SaveBlocks("text-level6", FolderBlocks(text, 6, Z_DEFAULT_STRATEGY));
  SaveBlocks("text-level9", FolderBlocks(text, 9, Z_DEFAULT_STRATEGY));
  // Z_FIXED keeps zlib to the fixed Huffman codes, Z_HUFFMAN_ONLY below emits no matches, and
  // Z_RLE limits matches to distance one.
  SaveBlocks("text-fixed", FolderBlocks(TextBytes(40000, 12), 6, Z_FIXED));
  SaveBlocks("text-huffman-only", FolderBlocks(TextBytes(20000, 13), 6, Z_HUFFMAN_ONLY));
  SaveBlocks("runs-rle", FolderBlocks(Bytes(50000, 'r'), 6, Z_RLE));
  // Level 0 makes zlib emit stored deflate blocks.
  SaveBlocks("random-stored", FolderBlocks(quillo::test::RandomBytes(5000, 14), 0, 0));
  // Selector 3 gives a limit of 1024 * (1 + 0) = 1024, less than the 3000 bytes the block holds. A
  // compressed block longer than 1024 + 12 would be refused instead of being cut short at the
  // limit.
  SaveBlocks("small-limit", FolderBlocks(TextBytes(3000, 15), 6, 0), 3);
  // The first two blocks are complete deflate streams of zero bytes, one with fixed codes and one
  // stored. The third has a signature and no data, the fourth a wrong signature. The explicit
  // lengths 4 and 7 are needed because a plain literal would end at its first NUL.
  SaveBlocks("hand-made",
             {ToBytes(std::string("CK\x03\x00", 4)),
              ToBytes(std::string("CK\x01\x00\x00\xff\xff", 7)), ToBytes("CK"), ToBytes("XY\x03")});
}

// ---- cabinet_fuzzer: a 9-byte head, then the cabinets ----

struct Head {
  // The fields stand in the order of the input's first five bytes, and the brace lists below rely
  // on that order. SaveSet replaces the low two bits of the flags with the cabinet count.
  uint8_t flags = 0;
  uint8_t chosen = 0;
  uint8_t fault = 0;
  // Counted from 0, so 3 means the fourth call, while hookAbortAt counts from 1 and uses 0 for
  // none.
  uint8_t faultCall = 0;
  uint8_t hookAbortAt = 0;
};

void SaveSet(const std::string& name, const std::vector<BuiltCabinet>& set, Head head) {
  // The set must not be empty: count - 1 would wrap and set[0] would not exist. Cabinets after the
  // third are left out.
  const size_t count = set.size() < 3 ? set.size() : 3;
  // For two cabinets and flags 12 (one file, with hook) the first byte is 12 | 1 = 13.
  Bytes input{static_cast<uint8_t>((head.flags & ~3) | (count - 1)), head.chosen, head.fault,
              head.faultCall, head.hookAbortAt};
  // The target gives the last cabinet whatever remains, so a third size is not stored, and with
  // one cabinet neither size matters.
  PutLe16(input, set[0].bytes.size());
  PutLe16(input, count > 1 ? set[1].bytes.size() : 0);
  for (size_t i = 0; i < count; ++i)
    input.insert(input.end(), set[i].bytes.begin(), set[i].bytes.end());
  Save("cabinet_fuzzer", name, input);
}

SetFolder Folder(uint16_t type, std::vector<SetFile> files, int level = 6) {
  SetFolder folder;
  folder.compressionType = type;
  folder.mszip.level = level;
  folder.files = std::move(files);
  return folder;
}

constexpr uint8_t TakeEvery = 0;
constexpr uint8_t TakeOne = 4;
constexpr uint8_t WithHook = 8;
constexpr uint8_t InDirectory = 16;
// The target counts NextCabinet calls over the whole run, not per cabinet: 2 lets three calls
// succeed and the fourth answers -1. With 0 only one call succeeds, too few for a set that asks
// for both a second and a third cabinet.
constexpr uint8_t TwoRetries = 2 << 5;

void CabinetSeeds() {
  // At 6 + 900 + 0 + 300 = 1206 bytes the folder fits in one block, and the empty file shares
  // offset 906 with the file after it.
  const std::vector<SetFile> small = {{"a.txt", ToBytes("alpha\n")},
                                      {"b.txt", TextBytes(900, 21)},
                                      {"empty", {}},
                                      {"sub\\c.txt", TextBytes(300, 22)}};
  SaveSet("stored-one-folder", BuildSet({Folder(TypeStored, small)}), {TakeEvery});
  SaveSet("mszip-one-folder", BuildSet({Folder(TypeMszip, small)}), {WithHook});
  // The chosen file counts from 0, so 1 takes the second file offered.
  SaveSet("mszip-level0", BuildSet({Folder(TypeMszip, small, 0)}), {TakeOne, 1});
  SaveSet("mszip-level9", BuildSet({Folder(TypeMszip, small, 9)}), {TakeOne | WithHook, 3});
  SaveSet("two-folders",
          BuildSet({Folder(TypeStored, {{"s.txt", TextBytes(2000, 23)}}),
                    Folder(TypeMszip, {{"m.txt", TextBytes(5000, 24)}, {"n.txt", {}}})}),
          {WithHook});

  // Sets whose folder runs on, with split blocks, over two and three cabinets.
  const Bytes long1 = TextBytes(80000, 25);
  SetOptions twoPerCabinet;
  twoPerCabinet.blocksPerCabinet = 2;
  // 4000 + 80000 + 3000 bytes make three blocks, more than one cabinet may hold here. The chosen
  // file, number 1, covers bytes 4000 to 84000 and so needs all three.
  SaveSet("set-split-two",
          BuildSet({Folder(TypeMszip, {{"first.txt", TextBytes(4000, 26)},
                                       {"big.txt", long1},
                                       {"last.txt", TextBytes(3000, 27)}})},
                   twoPerCabinet),
          {TakeOne | WithHook, 1});
  SetOptions onePerCabinet;
  onePerCabinet.blocksPerCabinet = 1;
  SaveSet("set-split-three", BuildSet({Folder(TypeMszip, {{"big.txt", long1}})}, onePerCabinet),
          {WithHook | TwoRetries});
  // With splitting off, each block lies whole in one cabinet. The first file ends at 40000, inside
  // the second block, so both files cross from one cabinet to another.
  SetOptions whole = onePerCabinet;
  whole.splitBlocks = false;
  SaveSet("set-whole-blocks",
          BuildSet({Folder(TypeMszip,
                           {{"a.txt", TextBytes(40000, 28)}, {"b.txt", TextBytes(40000, 29)}})},
                   whole),
          {TakeEvery | TwoRetries});

  SetOptions reserves = twoPerCabinet;
  reserves.reserves = true;
  // Three unequal sizes keep the header, folder and data reserves distinguishable. With the hook
  // on, the target reads each reserve byte it is handed.
  reserves.headerReserveSize = 20;
  reserves.folderReserveSize = 3;
  reserves.dataReserveSize = 5;
  SaveSet("set-reserves", BuildSet({Folder(TypeMszip, {{"big.txt", long1}})}, reserves),
          {WithHook | InDirectory});
  SetOptions noChecksums = onePerCabinet;
  noChecksums.checksums = false;
  SaveSet("set-no-checksums",
          BuildSet({Folder(TypeStored, {{"s.bin", quillo::test::RandomBytes(40000, 30)}})},
                   noChecksums),
          {TakeEvery});

  // Without checksums every mutation of the data reaches the decompressor.
  SetOptions bare = twoPerCabinet;
  bare.checksums = false;
  SaveSet("mszip-no-checksums", BuildSet({Folder(TypeMszip, small)}, bare), {WithHook});
  SaveSet(
      "set-mszip-no-checksums",
      BuildSet({Folder(TypeMszip, {{"first.txt", TextBytes(4000, 31)}, {"big.txt", long1}})}, bare),
      {TakeOne | WithHook | TwoRetries, 1});

  // Failures of memory and files, and an aborting hook, on an ordinary set.
  const std::vector<BuiltCabinet> set =
      BuildSet({Folder(TypeMszip, {{"big.txt", long1}})}, twoPerCabinet);
  // Fault 1 with call 3 fails the fourth allocation. The next three fail the ninth read, halve the
  // sixth read and fail the third close.
  SaveSet("fault-alloc", set, {TakeEvery, 0, 1, 3});
  SaveSet("fault-read", set, {TakeEvery, 0, 3, 8});
  SaveSet("fault-short-read", set, {TakeEvery, 0, 13, 5});
  SaveSet("fault-close", set, {TakeEvery, 0, 5, 2});
  // The fourth hook event answers -1. WithHook is required, since without a hook the count is
  // never consulted.
  SaveSet("hook-abort", set, {WithHook, 0, 0, 0, 4});
}

// ---- archive_fuzzer: a 5-byte head, then the cabinets ----

constexpr uint8_t OpenSecond = 1 << 2;
constexpr uint8_t OpenThird = 2 << 2;
// The same bit as InDirectory in the cabinet_fuzzer head, with another meaning here, so the two
// groups of flags must not be mixed.
constexpr uint8_t Alone = 0x10;
constexpr uint8_t InDir = 0x20;

// The first `count` cabinets of `set` (all of them, at most three, when count is 0).
void SaveArchiveSet(const std::string& name, const std::vector<BuiltCabinet>& set, uint8_t flags,
                    size_t count = 0) {
  // A count given by the caller is not checked against the set, so it must not exceed the set's
  // size.
  if (count == 0) count = set.size() < 3 ? set.size() : 3;
  Bytes input{static_cast<uint8_t>((flags & ~3) | (count - 1))};
  PutLe16(input, set[0].bytes.size());
  PutLe16(input, count > 1 ? set[1].bytes.size() : 0);
  for (size_t i = 0; i < count; ++i)
    input.insert(input.end(), set[i].bytes.begin(), set[i].bytes.end());
  Save("archive_fuzzer", name, input);
}

void ArchiveSeeds() {
  const std::vector<SetFile> small = {{"a.txt", ToBytes("alpha\n")},
                                      {"b.txt", TextBytes(900, 41)},
                                      {"empty", {}},
                                      {"sub\\c.txt", TextBytes(300, 42)}};
  SaveArchiveSet("stored-one-folder", BuildSet({Folder(TypeStored, small)}), 0);
  SaveArchiveSet("mszip-one-folder", BuildSet({Folder(TypeMszip, small)}), 0);
  SaveArchiveSet("two-folders-alone",
                 BuildSet({Folder(TypeStored, {{"s.txt", TextBytes(2000, 43)}}),
                           Folder(TypeMszip, {{"m.txt", TextBytes(5000, 44)}, {"n.txt", {}}})}),
                 Alone);
  const Bytes long1 = TextBytes(80000, 45);
  SetOptions twoPerCabinet;
  twoPerCabinet.blocksPerCabinet = 2;
  const std::vector<BuiltCabinet> split =
      BuildSet({Folder(TypeMszip, {{"first.txt", TextBytes(4000, 46)}, {"big.txt", long1}}),
                Folder(TypeStored, {{"late.bin", quillo::test::RandomBytes(20000, 47)}})},
               twoPerCabinet);
  SaveArchiveSet("set-split-from-second", split, OpenSecond);
  SaveArchiveSet("set-split-from-third", split, OpenThird | InDir);
  // Only the first two cabinets are written and counted in the head; the rest of the set is absent
  // from the input.
  SaveArchiveSet("set-split-third-missing", split, OpenSecond, 2);
  SaveArchiveSet("set-split-second-alone", split, OpenSecond | Alone);
  SetOptions whole;
  whole.blocksPerCabinet = 1;
  whole.splitBlocks = false;
  // The first file fills its block exactly, so the second begins on a block boundary, which is
  // also a cabinet boundary here. The 72768 bytes make three blocks.
  SaveArchiveSet(
      "set-whole-blocks",
      BuildSet(
          {Folder(TypeMszip, {{"a.txt", TextBytes(32768, 48)}, {"b.txt", TextBytes(40000, 49)}})},
          whole),
      OpenThird);
  SetOptions reserves = twoPerCabinet;
  reserves.reserves = true;
  reserves.headerReserveSize = 20;
  reserves.folderReserveSize = 3;
  reserves.dataReserveSize = 5;
  reserves.checksums = false;
  SaveArchiveSet("set-reserves-no-checksums",
                 BuildSet({Folder(TypeMszip, {{"big.txt", long1}})}, reserves), OpenSecond);
  // A method other than stored and MSZIP, followed by a stored folder, so one cabinet mixes an
  // unsupported folder with a readable one.
  SetFolder quantum = Folder(0x0302, {{"q.bin", TextBytes(100, 50)}});
  SaveArchiveSet("unsupported-method",
                 BuildSet({quantum, Folder(TypeStored, {{"s.txt", TextBytes(50, 51)}})}), 0);
  // The lone byte E9 before a dot is not valid UTF-8, whereas C3 A9 in the next name is. A hex
  // escape takes in each hex digit that follows, so the dot is also what ends it.
  SetFile latin1{"caf\xE9.txt", TextBytes(10, 52)};
  SetFile utf8{"caf\xC3\xA9.txt", TextBytes(10, 53)};
  // 0x80 is the cabinet format's mark for a UTF-8 name; 0x20 is the ordinary archive bit.
  utf8.attributes = 0xA0;
  SetFile badDate{"bad-date", TextBytes(10, 54)};
  // As a DOS date this is year 1980 + 44 with month 0 and day 0, which no calendar has.
  badDate.date = 0x5800;
  SaveArchiveSet("names-and-dates", BuildSet({Folder(TypeStored, {latin1, utf8, badDate})}), 0);
}

// ---- app_fuzzer: a command tail, then a NUL and the notification ----

void SaveTail(const std::string& name, const std::string& tail, const Bytes& control) {
  Bytes input = ToBytes(tail);
  // With no control bytes the NUL is left out too, so the input is the tail alone. The tail itself
  // must hold no NUL, as the first one ends it.
  if (!control.empty()) {
    input.push_back(0);
    input.insert(input.end(), control.begin(), control.end());
  }
  Save("app_fuzzer", name, input);
}

void AppSeeds() {
  const Bytes copyByName = {2, 0x21, 0x58, 0x00, 0x60, 0x20, 0x00, 0, 1};
  SaveTail("select-folded", "one.cab README.TXT readme.txt", copyByName);
  SaveTail("select-other", "one.cab a.txt b.txt", copyByName);
  // Differs from copyByName only in the sixth byte, 0x01 in place of 0x20.
  SaveTail("read-only-result", "x a a", {2, 0x21, 0x58, 0x00, 0x60, 0x01, 0x00, 0, 1});
  SaveTail("spaces", "   one.cab    a.txt  out  more words", {});
  // Word lengths of 255 and 256 sit on either side of a one-character step, with a short word
  // after them to show where parsing resumes.
  SaveTail("long-word", std::string(255, 'w') + " " + std::string(256, 'v') + " z", {});
  SaveTail("next-cabinet-retry", "a b c", {4, 0, 0, 0, 0, 0, 0, 1, 1});
  SaveTail("cabinet-info", "a b c", {0, 0, 0, 0, 0, 0, 0, 0, 1});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  corpus = argv[1];
  MszipSeeds();
  CabinetSeeds();
  AppSeeds();
  ArchiveSeeds();
  // Status 1 means at least one seed could not be written, although the others may have been; 2 is
  // kept for wrong usage.
  return failed ? 1 : 0;
}
