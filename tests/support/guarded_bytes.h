// Bytes that end exactly where readable memory ends: the page behind them is mapped without any
// access, so a read or a write of even one byte past them stops the test with a fault in every
// build. The sanitizers see such an access anyway; the release tests would not, since a byte
// past a heap block is usually there to be read.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quillo::test {

class GuardedBytes {
 public:
  // `size` bytes of 0xA5 (never 0, so that a byte nobody wrote stands out).
  explicit GuardedBytes(size_t size) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t dataPages = size == 0 ? 1 : (size + page - 1) / page;
    mappedSize_ = (dataPages + 1) * page;
    void* mapped =
        mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    mapping_ = static_cast<uint8_t*>(mapped);
    uint8_t* const guard = mapping_ + dataPages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
      munmap(mapping_, mappedSize_);
      mapping_ = nullptr;
      return;
    }
    data_ = guard - size;
    std::memset(data_, 0xA5, size);
  }
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) : GuardedBytes(bytes.size()) {
    if (data_ != nullptr && !bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() {
    if (mapping_ != nullptr) munmap(mapping_, mappedSize_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // Null when the memory could not be mapped.
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::vector<uint8_t> Bytes() const {
    return data_ == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data_, data_ + size_);
  }

 private:
  uint8_t* mapping_ = nullptr;
  size_t mappedSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_;
};

}  // namespace quillo::test
