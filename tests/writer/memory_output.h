// A WriterOutput that keeps each member in memory: shared by the writer's tests, its thread test
// and its fuzzer, so that all of them read back what the writer handed to its output.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace quillo::test {

// Keeps the members closed so far; the finish keeps them (or drops them) as the writer asks.
// Not for several threads: each writer gets its own.
class MemoryOutput {
 public:
  const WriterOutput* output() const { return &output_; }

  std::map<std::string, std::vector<uint8_t>> kept;  // the members, once finish kept them
  std::vector<std::string> order;                    // member names in the order written
  int finishCalls = 0;
  bool failWrites = false;  // every write fails

 private:
  struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
    size_t position = 0;
  };

  static void* Open(void* context, uint32_t, const char* name) {
    static_cast<MemoryOutput*>(context)->order.push_back(name);
    return new Stream{name, {}, 0};
  }
  static int32_t Write(void* context, void* stream, const void* data, size_t size) {
    auto* open = static_cast<Stream*>(stream);
    if (static_cast<MemoryOutput*>(context)->failWrites) return -1;
    if (open->bytes.size() < open->position + size) open->bytes.resize(open->position + size);
    std::memcpy(open->bytes.data() + open->position, data, size);
    open->position += size;
    return 0;
  }
  static int32_t Seek(void*, void* stream, uint64_t offset) {
    static_cast<Stream*>(stream)->position = static_cast<size_t>(offset);
    return 0;
  }
  static int32_t Close(void* context, void* stream) {
    auto* open = static_cast<Stream*>(stream);
    static_cast<MemoryOutput*>(context)->closed_[open->name] = std::move(open->bytes);
    delete open;
    return 0;
  }
  static int32_t Finish(void* context, int32_t keep) {
    auto* self = static_cast<MemoryOutput*>(context);
    ++self->finishCalls;
    if (keep) self->kept = std::move(self->closed_);
    self->closed_.clear();
    return 0;
  }

  std::map<std::string, std::vector<uint8_t>> closed_;
  WriterOutput output_{this, Open, Write, Seek, Close, Finish};
};

}  // namespace quillo::test
