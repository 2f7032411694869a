// Blocks laid out into the cabinets of a set, with their folder, file and data records
// (internal to writer/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/compression_pool.h"
#include "writer/writer_state.h"

namespace quillo::writer {

// Takes the compressed blocks in order and writes the cabinets they make.
//
// A file record goes into the cabinet that holds the first (or only) part of the block its first
// byte is in; a file of size 0 into the cabinet of the block before it (or of its folder's last
// block). A member that fills up ends before the block in hand, or splits it: its first part
// ends this member, its second part (with the block's uncompressed size) begins the next. A
// folder runs on into the next member only for the files that need bytes from there (the one
// the member ends in the middle of, and those in a split block), whose records are in both
// (continued to the next one, continued from the previous one): every other file of the next
// member begins in it, in a folder of its own that can be decoded from that member alone. So
// before a member ends inside a folder, the folder has to end after those files (Place answers
// EndFolder; the caller re-makes the blocks after that point as new folders and places the
// block again).
//
// A single cabinet (no maximum size) has its records written first with zeros and again once
// the data are known; the data go to the output as they come. A member of a set is held in
// memory until it is complete.
class SetLayout {
 public:
  enum class Step { Placed, EndFolder, Failed };

  SetLayout(Writer* writer, std::vector<FolderPlan>* folders, uint16_t setId);
  ~SetLayout();
  SetLayout(const SetLayout&) = delete;
  SetLayout& operator=(const SetLayout&) = delete;

  // Before the first block; false with the failure recorded.
  bool Start();
  Step Place(const BlockJob& block);
  // After EndFolder: the folder that has to end, and where (in uncompressed bytes).
  uint32_t FolderToEnd() const { return endFolder_; }
  uint64_t FolderEnd() const { return endAt_; }
  // After the last block: writes the last cabinet. False with the failure recorded.
  bool Finish();

 private:
  struct Part {
    uint32_t folder;
    uint64_t firstBlock;  // where its first data record begins in the member's data
    uint32_t blockCount;
  };
  struct Record {
    size_t entry;
    bool fromPrev;
    bool toNext;
  };
  struct Member {
    uint32_t index = 0;
    std::vector<Part> parts;
    std::vector<Record> records;
    uint64_t recordBytes = 0;  // of the file records
    uint64_t dataSize = 0;
    std::vector<uint8_t> data;  // a member of a set
  };

  Step PlaceIn(const BlockJob& block, bool again);
  bool Cut(uint32_t folder, uint64_t decodedEnd);
  bool WriteMember(bool hasNext);
  std::vector<uint8_t> EncodeRecords(bool hasNext, uint64_t* tableSize);
  void AddData(const uint8_t* data, uint32_t size, uint16_t uncompressedSize);
  void ListRecords(size_t end);
  uint64_t HeaderBytes(uint32_t index, bool hasNext) const;
  uint64_t TableBytes() const;
  bool Failed(WriterResult result);

  Writer* writer_;
  std::vector<FolderPlan>* folders_;
  uint16_t setId_;
  bool split_;
  uint64_t limit_;
  Member member_;
  size_t nextEntry_ = 0;
  uint64_t reservedTable_ = 0;  // a single cabinet's record bytes, written first as zeros
  void* stream_ = nullptr;      // a single cabinet's, open while its data come
  uint32_t endFolder_ = 0;
  uint64_t endAt_ = 0;
};

}  // namespace quillo::writer
