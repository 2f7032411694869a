/*
 * Writes test files into cabinets held in memory and checks the result by two routes. WriteFiles
 * drives the writer from creation to close and leaves the cabinets in a MemoryOutput, whose order
 * of names both checks follow. ExpectSetHolds opens the set from its first cabinet through the
 * archive interface, while ExpectZlibDecodesEveryBlock walks the raw records with MemberReader and
 * inflates them itself. RandomFiles supplies input from a seed. The checks need a successful
 * WriteFiles first, since a finish that drops the members leaves names in order with nothing
 * behind them in kept.
 */
#include "tests/writer/written_set.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "cabinet/format.h"

namespace quillo::test {

WriterResult WriteFiles(const std::vector<SourceFile>& files, const WriterOptions& options,
                        MemoryOutput* output, const std::string& cabinetName) {
  Writer* writer = nullptr;
  WriterResult result =
      WriterCreateOutput(output->output(), cabinetName.c_str(), &options, &writer);
  if (result != WriterOk) return result;
  for (const SourceFile& file : files) {
    if (file.newFolder) WriterNewFolder(writer, options.method);
    const WriterFileInfo info{file.name.c_str(), file.time, file.attributes};
    result = WriterAddMemory(writer, &info, file.bytes.data(), file.bytes.size());
    // Leaving the loop instead of returning keeps WriterClose on the path; the finish is skipped
    // and the caller gets the add's result.
    if (result != WriterOk) break;
  }
  if (result == WriterOk) result = WriterFinish(writer);
  WriterClose(writer);
  return result;
}

namespace {

bool IsAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
}

}  // namespace

void ExpectSetHolds(const MemoryOutput& output, const std::vector<SourceFile>& files) {
  ASSERT_FALSE(output.order.empty());
  MemoryIo memory;
  for (const auto& [name, bytes] : output.kept)
    memory.Put(name, bytes);
  ArchivePtr archive = OpenFromMemory(memory, output.order.front());
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(ArchiveCabinetCount(archive.get()), output.kept.size());
  for (size_t i = 0; i < ArchiveCabinetCount(archive.get()); ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive.get(), i);
    EXPECT_EQ(cabinet->status, ArchiveOk) << i;
    EXPECT_EQ(cabinet->index, i);
    EXPECT_EQ(cabinet->fileName, output.order[i]);
    EXPECT_EQ(cabinet->setId, ArchiveCabinetInfo(archive.get(), 0)->setId);
    EXPECT_EQ(cabinet->cabinetSize, output.kept.at(output.order[i]).size());
    EXPECT_EQ(std::string(cabinet->nextCabinet),
              i + 1 < output.order.size() ? output.order[i + 1] : "");
  }
  // A file that runs over several cabinets must appear as one entry, so the count equals the files
  // written, split or not.
  ASSERT_EQ(ArchiveEntryCount(archive.get()), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), i);
    const SourceFile& file = files[i];
    EXPECT_EQ(std::string(entry->storedName), file.name) << i;
    EXPECT_EQ(entry->size, file.bytes.size()) << file.name;
    EXPECT_EQ(entry->hasTime, 1) << file.name;
    EXPECT_EQ(entry->time, file.time) << file.name;
    // The UTF-8 flag is expected on top of the given attributes for a name with a byte above 0x7F,
    // though the caller did not set it.
    EXPECT_EQ(entry->attributes, file.attributes | (IsAscii(file.name) ? 0 : ArchiveNameIsUtf8))
        << file.name;
    ArchiveResult result;
    const Bytes bytes = Extract(archive.get(), i, &result);
    EXPECT_EQ(result, ArchiveOk) << file.name;
    EXPECT_TRUE(bytes == file.bytes) << file.name;
  }
}

namespace {

// Walks the data blocks of one member, folder by folder.
struct MemberReader {
  // Refers to the caller's bytes without copying them, so the reader must not outlive the entry in
  // kept.
  const Bytes& bytes;
  CFHEADER header{};
  uint32_t folderReserve = 0;
  uint32_t dataReserve = 0;
  size_t folderTable = 0;
  bool continuesFromPrev = false;

  explicit MemberReader(const Bytes& member) : bytes(member) {
    header = DecodeHeader(bytes.data());
    size_t at = HeaderSize;
    if (header.flags & HasReserve) {
      const uint32_t headerReserve = ReadLe16(bytes.data() + at);
      folderReserve = bytes[at + 2];
      dataReserve = bytes[at + 3];
      // With 60 reserved header bytes and no neighbours, the folder table starts at 36 + 4 + 60 =
      // 100.
      at += ReserveFieldsSize + headerReserve;
    }
    // Each neighbour is stored as two strings ended by a zero byte, the cabinet's name and the
    // disk's.
    const int names =
        ((header.flags & HasPrevCabinet) ? 2 : 0) + ((header.flags & HasNextCabinet) ? 2 : 0);
    for (int i = 0; i < names; ++i)
      at += std::strlen(reinterpret_cast<const char*>(bytes.data() + at)) + 1;
    folderTable = at;
    at = header.firstFileOffset;
    for (uint32_t i = 0; i < header.fileCount; ++i) {
      const CFFILE file = DecodeFile(bytes.data() + at);
      if (ContinuesFromPrev(file.folderIndex)) continuesFromPrev = true;
      at += FileFixedSize +
            std::strlen(reinterpret_cast<const char*>(bytes.data() + at + FileFixedSize)) + 1;
    }
  }
  CFFOLDER Folder(uint32_t index) const {
    return DecodeFolder(bytes.data() + folderTable + index * (FolderFixedSize + folderReserve));
  }
};

}  // namespace

size_t ExpectZlibDecodesEveryBlock(const MemoryOutput& output) {
  size_t decoded = 0;
  Bytes history;    // the folder's last 32 KiB
  Bytes firstPart;  // of a block split between members
  for (const std::string& name : output.order) {
    const MemberReader member(output.kept.at(name));
    for (uint32_t f = 0; f < member.header.folderCount; ++f) {
      const CFFOLDER folder = member.Folder(f);
      // A folder continued from the previous cabinet comes first in this one, and for it history
      // and firstPart carry over. A new folder starts without a dictionary, and a block part still
      // waiting at that point has lost its second half.
      const bool continued = f == 0 && member.continuesFromPrev;
      if (!continued) {
        history.clear();
        EXPECT_TRUE(firstPart.empty()) << name;
      }
      size_t at = folder.firstBlockOffset;
      for (uint32_t b = 0; b < folder.blockCount; ++b) {
        const CFDATA data = DecodeData(member.bytes.data() + at);
        const size_t headerBytes = DataFixedSize + member.dataReserve;
        const uint8_t* payload = member.bytes.data() + at + headerBytes;
        // The checksum, by the test support's own routine.
        EXPECT_EQ(data.checksum, ChecksumBytes(member.bytes.data() + at + 4, 4 + member.dataReserve,
                                               ChecksumBytes(payload, data.compressedSize, 0)))
            << name << " folder " << f << " block " << b;
        // The first part of a split block declares 0 uncompressed bytes, the second the full size.
        // Payloads of 12000 and then 20775 bytes join here into one block of 32775.
        firstPart.insert(firstPart.end(), payload, payload + data.compressedSize);
        at += headerBytes + data.compressedSize;
        if (data.uncompressedSize == 0) continue;  // the first part of a split block
        Bytes block;
        block.swap(firstPart);
        Bytes out(data.uncompressedSize);
        if ((folder.compressionType & 0x0F) == 1) {
          EXPECT_LE(block.size(), 32780u);
          // Guards the two signature bytes read below and the subtraction of 2, which would wrap
          // around.
          if (block.size() < 2) {
            ADD_FAILURE() << name << " block " << b << " too short";
            return decoded;
          }
          EXPECT_EQ(block[0], 'C');
          EXPECT_EQ(block[1], 'K');
          z_stream stream{};
          EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
          if (!history.empty()) {
            EXPECT_EQ(
                inflateSetDictionary(&stream, history.data(), static_cast<uInt>(history.size())),
                Z_OK);
          }
          stream.next_in = block.data() + 2;
          stream.avail_in = static_cast<uInt>(block.size() - 2);
          // The spare byte lets an overlong stream show itself: where 1000 bytes are expected it
          // could write 1001, and total_out would differ. An avail_in of 0 then rules out bytes
          // left over after the stream.
          Bytes room(out.size() + 1);
          stream.next_out = room.data();
          stream.avail_out = static_cast<uInt>(room.size());
          EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << name << " block " << b;
          EXPECT_EQ(stream.total_out, out.size());
          EXPECT_EQ(stream.avail_in, 0u);
          inflateEnd(&stream);
          std::copy(room.begin(), room.begin() + static_cast<ptrdiff_t>(out.size()), out.begin());
        } else {
          EXPECT_EQ(block.size(), out.size());
          out = block;
        }
        history.insert(history.end(), out.begin(), out.end());
        // With 33768 bytes gathered, the oldest 1000 go, as deflate cannot reach back further than
        // 32768.
        if (history.size() > 32768) history.erase(history.begin(), history.end() - 32768);
        ++decoded;
      }
    }
  }
  EXPECT_TRUE(firstPart.empty());
  return decoded;
}

std::vector<SourceFile> RandomFiles(uint32_t seed, size_t count, size_t largest) {
  static const char* const names[] = {"readme.txt",
                                      "data.bin",
                                      "sub\\notes.txt",
                                      "sub\\deep\\table.csv",
                                      "caf\xc3\xa9.txt",
                                      "\xe6\x97\xa5\xe6\x9c\xac\\\xe8\xaa\x9e.txt",
                                      "empty"};
  // The unsigned product may wrap. A zero state would stay zero under the shifts below; the + 1
  // makes seed 0 start at 1.
  uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<SourceFile> files;
  for (size_t i = 0; i < count; ++i) {
    SourceFile file;
    file.name = std::to_string(i) + "-" + names[next() % 7];
    size_t size = 0;
    // Sizes are 0, up to 199, up to 69999 (more than two 32768-byte blocks) or up to largest
    // itself. The third choice ignores largest.
    switch (next() % 4) {
      case 0:
        size = 0;
        break;
      case 1:
        size = next() % 200;
        break;
      case 2:
        size = next() % 70000;
        break;
      default:
        size = largest == 0 ? 0 : next() % (largest + 1);
        break;
    }
    file.bytes = next() % 2 == 0 ? TextBytes(size, next()) : RandomBytes(size, next());
    // The latest possible time is 315532800 + 2 * 1499999999 = 3315532798, still even and inside
    // the MS-DOS range, so no clamping or rounding disturbs the comparison.
    file.time = 315532800 + 2 * static_cast<int64_t>(next() % 1500000000);
    file.attributes = static_cast<uint16_t>(0x20 | (next() % 2) | ((next() % 2) << 1));
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace quillo::test
