// Cabinets in memory behind an ArchiveIo, counting what is asked of them.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {

class MemoryIo {
 public:
  // Names as ArchiveOpenIo will ask for them: the name given, or a neighbour's recorded name
  // behind the directory part of the first name.
  void Put(const std::string& name, Bytes bytes) { files_[name] = std::move(bytes); }
  void PutSet(const std::vector<BuiltCabinet>& cabinets, const std::string& prefix = "") {
    for (const BuiltCabinet& cabinet : cabinets)
      Put(prefix + cabinet.name, cabinet.bytes);
  }
  void Remove(const std::string& name) { files_.erase(name); }
  Bytes& File(const std::string& name) { return files_.at(name); }

  const ArchiveIo* io() const { return &io_; }

  // What was asked so far.
  size_t opens = 0;
  size_t reads = 0;
  size_t bytesRead = 0;
  size_t openStreams = 0;
  std::vector<std::string> opened;  // names in the order asked for, also those not found
  void ResetCounts() { opens = reads = bytesRead = 0; }

 private:
  struct Stream {
    const Bytes* bytes;
    size_t position;
  };

  static void* Open(void* context, const char* name) {
    auto* self = static_cast<MemoryIo*>(context);
    ++self->opens;
    self->opened.push_back(name);
    const auto found = self->files_.find(name);
    if (found == self->files_.end()) return nullptr;
    ++self->openStreams;
    return new Stream{&found->second, 0};
  }
  static int64_t Read(void* context, void* stream, void* buffer, size_t count) {
    auto* self = static_cast<MemoryIo*>(context);
    auto* open = static_cast<Stream*>(stream);
    ++self->reads;
    const size_t left =
        open->position < open->bytes->size() ? open->bytes->size() - open->position : 0;
    const size_t take = count < left ? count : left;
    if (take > 0) std::memcpy(buffer, open->bytes->data() + open->position, take);
    open->position += take;
    self->bytesRead += take;
    return static_cast<int64_t>(take);
  }
  static int32_t Seek(void*, void* stream, uint64_t offset) {
    static_cast<Stream*>(stream)->position = static_cast<size_t>(offset);
    return 0;
  }
  static void Close(void* context, void* stream) {
    --static_cast<MemoryIo*>(context)->openStreams;
    delete static_cast<Stream*>(stream);
  }

  std::map<std::string, Bytes> files_;
  ArchiveIo io_{this, Open, Read, Seek, Close};
};

// An Archive closed when it goes out of scope.
struct ArchiveDeleter {
  void operator()(Archive* archive) const { ArchiveClose(archive); }
};
using ArchivePtr = std::unique_ptr<Archive, ArchiveDeleter>;

inline ArchivePtr OpenFromMemory(const MemoryIo& memory, const std::string& name,
                                 uint32_t flags = ArchiveWholeSet,
                                 ArchiveResult* result = nullptr) {
  Archive* archive = nullptr;
  const ArchiveResult opened = ArchiveOpenIo(memory.io(), name.c_str(), flags, &archive);
  if (result != nullptr) *result = opened;
  return ArchivePtr(archive);
}

inline int32_t AppendToBytes(void* context, const uint8_t* data, size_t size) {
  auto* bytes = static_cast<Bytes*>(context);
  bytes->insert(bytes->end(), data, data + size);
  return 0;
}

// The entry's bytes, with the result in *result.
inline Bytes Extract(Archive* archive, size_t entry, ArchiveResult* result) {
  Bytes bytes;
  *result = ArchiveExtractToSink(archive, entry, AppendToBytes, &bytes);
  return bytes;
}

// The bytes of the file at `path`; empty when it cannot be read.
inline Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The index of the entry named `name` (UTF-8 with '/'), or SIZE_MAX.
inline size_t FindEntry(const Archive* archive, const std::string& name) {
  for (size_t i = 0; i < ArchiveEntryCount(archive); ++i)
    if (name == ArchiveEntryInfo(archive, i)->name) return i;
  return SIZE_MAX;
}

}  // namespace quillo::test
