// The compression methods a folder's type word names, one row each: the method's number and
// name, whether it is decoded here, the buffers a block of it needs and the calls that decode it.
// The callback engine's dispatch and block layer and the archive's folder reading all look a
// method up here, so a method is added by adding its row.
//
// Everything is inline, as in format.h: the callback engine and the archive each compile it in.
// The table is constant data; its calls keep no state of their own (a decoder is the caller's,
// used from one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mszip/linear_window.h"
#include "mszip/mszip.h"

namespace quillo {

// Only the low 4 bits of a folder's type word choose the method; the others are the method's
// own parameters.
inline constexpr uint16_t CompressionMethodMask = 0x000F;
inline constexpr uint16_t MethodStored = 0;
inline constexpr uint16_t MethodMszip = 1;
inline constexpr uint16_t MethodQuantum = 2;
inline constexpr uint16_t MethodLzx = 3;

inline constexpr uint16_t MethodNumber(uint16_t typeWord) {
  return typeWord & CompressionMethodMask;
}

// A block never decodes to more than this many bytes, whatever its method.
inline constexpr uint32_t LargestDecodedBlock = 0x8000;
// What MszipCreate adds to the output size for the stored bytes of one block (deflate may need
// them beyond a block's decoded size).
inline constexpr uint32_t MszipInputSlack = 12;

using MethodAllocFn = void* (*)(uint32_t size);
using MethodFreeFn = void (*)(void* block);

struct CompressionMethod {
  uint16_t number;   // the low 4 bits of the type word
  const char* name;  // lower case, as listings show it
  bool decoded;      // false: only named here, and its folders are refused
  // The buffers of a decoded method: decoded bytes with the history the method keeps behind
  // them, and the stored bytes of the largest block (the parts of a split block joined).
  uint32_t outputSize;
  uint32_t inputSize;
  // The stored bytes are the decoded bytes: `decode` only counts them, and they are served from
  // the input buffer.
  bool storedAsDecoded;
  // The calls of a decoded method, each false on failure. `create` makes the caller's decoder
  // (null for a method that needs none) from `alloc` and `free`; `reset` prepares it for the
  // first block of another folder; `decode` turns a block of `size` stored bytes into
  // `*produced` bytes at `output` (on entry the most a block may give), which is a decode
  // window's next block (below) for a method whose decoded bytes are not its stored ones;
  // `release` frees it.
  bool (*create)(MethodAllocFn alloc, MethodFreeFn free, void** decoder);
  bool (*reset)(void* decoder);
  bool (*decode)(void* decoder, const uint8_t* block, uint32_t size, uint8_t* output,
                 uint32_t* produced);
  bool (*release)(void* decoder);
};

namespace method_calls {

inline bool CreateNothing(MethodAllocFn, MethodFreeFn, void** decoder) {
  *decoder = nullptr;
  return true;
}
inline bool NothingToDo(void*) {
  return true;
}
inline bool CountStoredBytes(void*, const uint8_t*, uint32_t size, uint8_t*, uint32_t* produced) {
  *produced = size;
  return true;
}

inline bool CreateMszip(MethodAllocFn alloc, MethodFreeFn free, void** decoder) {
  uint32_t outputSize = LargestDecodedBlock;
  uint32_t inputSize = 0;
  MszipDecoder* made = nullptr;
  const bool created = MszipCreate(&outputSize, alloc, free, &inputSize, &made) == MszipOk;
  *decoder = made;
  return created;
}
inline bool ResetMszip(void* decoder) {
  return MszipReset(static_cast<MszipDecoder*>(decoder)) == MszipOk;
}
inline bool DecodeMszip(void* decoder, const uint8_t* block, uint32_t size, uint8_t* output,
                        uint32_t* produced) {
  return MszipDecompressLinear(static_cast<MszipDecoder*>(decoder), block, size, output,
                               produced) == MszipOk;
}
inline bool ReleaseMszip(void* decoder) {
  return MszipDestroy(static_cast<MszipDecoder*>(decoder)) == MszipOk;
}

}  // namespace method_calls

// The methods of the cabinet format (its type numbers 0 to 3); any other number is no method.
inline constexpr CompressionMethod CompressionMethods[] = {
    {MethodStored, "stored", true, LargestDecodedBlock, LargestDecodedBlock, true,
     method_calls::CreateNothing, method_calls::NothingToDo, method_calls::CountStoredBytes,
     method_calls::NothingToDo},
    {MethodMszip, "mszip", true, MszipWindowSize, MszipWindowSize + MszipInputSlack, false,
     method_calls::CreateMszip, method_calls::ResetMszip, method_calls::DecodeMszip,
     method_calls::ReleaseMszip},
    {MethodQuantum, "quantum", false, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {MethodLzx, "lzx", false, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
};
inline constexpr size_t CompressionMethodCount =
    sizeof CompressionMethods / sizeof CompressionMethods[0];

static_assert(MszipWindowSize == LargestDecodedBlock, "an MSZIP block decodes into its window");

// A decoded method has its calls, and buffers that hold its blocks: decoded ones of at most
// LargestDecodedBlock bytes, stored ones at least as large (a stored block is its decoding).
static_assert(
    [] {
      for (const CompressionMethod& method : CompressionMethods) {
        if (!method.decoded) continue;
        if (method.create == nullptr || method.reset == nullptr || method.decode == nullptr ||
            method.release == nullptr || method.outputSize == 0 ||
            method.outputSize > LargestDecodedBlock || method.inputSize < method.outputSize)
          return false;
      }
      return true;
    }(),
    "every decoded method has its calls and room for its blocks");

// The largest stored block of any decoded method: what an input buffer for every method holds.
inline constexpr uint32_t LargestStoredBlock = [] {
  uint32_t largest = 0;
  for (const CompressionMethod& method : CompressionMethods)
    if (method.inputSize > largest) largest = method.inputSize;
  return largest;
}();

// The row of the method `typeWord` names, or null when its number is no method.
inline constexpr const CompressionMethod* FindMethod(uint16_t typeWord) {
  for (const CompressionMethod& method : CompressionMethods)
    if (method.number == MethodNumber(typeWord)) return &method;
  return nullptr;
}

// The row of the method `typeWord` names when it is one decoded here, else null.
inline constexpr const CompressionMethod* DecodedMethod(uint16_t typeWord) {
  const CompressionMethod* method = FindMethod(typeWord);
  return method != nullptr && method->decoded ? method : nullptr;
}

// Where both engines decode blocks: a linear window of DecodeWindowSize bytes, the folder's
// history (the 32768 bytes before the block in hand, as mszip/linear_window.h keeps them: the
// history MszipDecompress would read in its own buffer) with the block in hand after it. A fresh
// window is zeros, so that a back-reference before a folder's first byte copies zeros.
inline constexpr uint32_t DecodeWindowSize = MszipLinearBufferSize;

// The block in hand's place in a decode window.
struct DecodeWindow {
  uint32_t offset = 0;
  uint32_t blockSize = LargestDecodedBlock;  // the fresh window's zeros stand for a whole block
};

// Makes room behind the block in hand and answers where the next block's bytes go; until
// DecodedIntoWindow records them, the block counts as empty (a failed block leaves the history
// as it was).
inline uint8_t* NextBlockOutput(uint8_t* buffer, DecodeWindow& window) {
  window.offset = MszipNextBlockOffset(buffer, window.offset, window.blockSize);
  window.blockSize = 0;
  return buffer + window.offset;
}

inline void DecodedIntoWindow(DecodeWindow& window, uint32_t blockSize) {
  window.blockSize = blockSize;
}

// A row's place in the table, for state kept per method.
inline constexpr size_t MethodSlot(const CompressionMethod* method) {
  return static_cast<size_t>(method - CompressionMethods);
}

}  // namespace quillo
