// The MSZIP decoder over a sequence of blocks cut from the input, all decoded through one output
// buffer, with zlib as the reference wherever it accepts a block.
//
// Input: one byte choosing the decoder's output limit, then records of
//   [block length: u16 LE] [wanted output count: u16 LE, 0 meaning 32768] [the block's bytes]
// cut until the input runs out (a last, shorter block takes what is left).
//
// Checks, besides the sanitizers:
// - a success writes at most the wanted count and never touches the buffer behind it; a failure
//   leaves the count unchanged;
// - a block longer than the limit + 12 is refused before anything is read;
// - where zlib (raw deflate, the whole 32768-byte buffer as it stands before the call as preset
//   dictionary, which is exactly the history the decoder reads back-references from) inflates the
//   data behind "CK" without error at least as far as the decoder's limit, the decoder succeeds
//   with the same bytes. The decoder's leniencies (zero bits past the end, a leading repeat code
//   16, a missing end-of-block code, stopping at the limit) only make it accept data zlib refuses,
//   so they never come into the comparison;
// - a second decoder, decoding the same blocks through MszipDecompressLinear in a linear buffer
//   kept by MszipNextBlockOffset (an allocation of its exact size), answers the same and gives
//   the same bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mszip/linear_window.h"
#include "mszip/mszip.h"

namespace {

using quillo::MszipWindowSize;

constexpr uint32_t SlackBytes = 12;

void* Allocate(uint32_t size) {
  return std::malloc(size);
}

void Release(void* block) {
  std::free(block);
}

uint16_t TakeLe16(const uint8_t*& data, size_t& size) {
  uint16_t value = 0;
  if (size >= 1) value = data[0];
  if (size >= 2) value = static_cast<uint16_t>(value | data[1] << 8);
  const size_t taken = size < 2 ? size : 2;
  data += taken;
  size -= taken;
  return value;
}

uint32_t LimitFromByte(uint8_t selector) {
  // Mostly the full window; now and then a small limit, 0 or too large (both mean 32768).
  switch (selector & 7) {
    case 0:
      return 0;
    case 1:
      return 40000;
    case 2:
      return 1 + selector;
    case 3:
      return 1024u * (1 + (selector >> 3));
    default:
      return MszipWindowSize;
  }
}

// zlib's inflation of `data` with the window as dictionary: true when zlib inflates the whole
// stream to its end without error; `out` gets the first `limit` bytes produced. Output past the
// limit is inflated into scratch room and dropped: a stream that fails after the limit is not
// compared, since the decoder never reads that far.
bool ReferenceInflate(const uint8_t* data, size_t size, const uint8_t* window, uint32_t limit,
                      std::vector<uint8_t>* out) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) std::abort();
  if (inflateSetDictionary(&stream, window, MszipWindowSize) != Z_OK) std::abort();
  out->assign(limit, 0);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out->data();
  stream.avail_out = limit;
  int result = limit == 0 ? Z_OK : inflate(&stream, Z_NO_FLUSH);
  out->resize(limit - stream.avail_out);
  std::vector<uint8_t> scratch(1 << 16);
  // zlib answers Z_OK only after progress, so the rounds end: a block of at most 32780 bytes
  // inflates to a few tens of megabytes at the very most.
  while (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0)) {
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_BUF_ERROR) break;  // the data ended inside the stream
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

// The linear buffer of the second decoder and its block in hand.
struct LinearFolder {
  quillo::MszipDecoder* decoder;
  uint8_t* buffer;
  uint32_t offset;
  uint32_t blockSize;
};

void DecodeAndCompare(quillo::MszipDecoder* decoder, uint32_t maxOutput, const uint8_t* bytes,
                      size_t length, uint32_t wanted, uint8_t* window, LinearFolder& linear) {
  const uint32_t limit = wanted < maxOutput ? wanted : maxOutput;
  const bool tooLong = length > maxOutput + SlackBytes;
  std::vector<uint8_t> expected;
  bool referenceAccepts = false;
  if (length >= 2 && bytes[0] == 'C' && bytes[1] == 'K' && !tooLong) {
    referenceAccepts = ReferenceInflate(bytes + 2, length - 2, window, limit, &expected);
  }

  // The block in an allocation of its own size, so that any read past it is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(block.get(), bytes, length);
  const std::vector<uint8_t> before(window, window + MszipWindowSize);
  uint32_t count = wanted;
  const quillo::MszipResult result =
      quillo::MszipDecompress(decoder, block.get(), static_cast<uint32_t>(length), window, &count);

  linear.offset = quillo::MszipNextBlockOffset(linear.buffer, linear.offset, linear.blockSize);
  linear.blockSize = 0;
  uint32_t linearCount = wanted;
  if (quillo::MszipDecompressLinear(linear.decoder, block.get(), static_cast<uint32_t>(length),
                                    linear.buffer + linear.offset, &linearCount) != result)
    std::abort();
  if (result == quillo::MszipOk) {
    if (linearCount != count || std::memcmp(linear.buffer + linear.offset, window, count) != 0)
      std::abort();
    linear.blockSize = count;
  }

  if (tooLong && result != quillo::MszipInputTooLong) std::abort();
  if (result != quillo::MszipOk) {
    if (count != wanted) std::abort();
    if (referenceAccepts) std::abort();  // valid deflate that the decoder refused
    return;
  }
  if (count > limit) std::abort();
  if (std::memcmp(window + count, before.data() + count, MszipWindowSize - count) != 0) {
    std::abort();  // a byte behind the decoded ones was written
  }
  if (referenceAccepts) {
    if (count != expected.size()) std::abort();
    if (std::memcmp(window, expected.data(), count) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t maxOutput = LimitFromByte(data[0]);
  ++data;
  --size;
  uint32_t inputSize = 0;
  quillo::MszipDecoder* decoder = nullptr;
  if (quillo::MszipCreate(&maxOutput, Allocate, Release, &inputSize, &decoder) != quillo::MszipOk) {
    std::abort();
  }
  if (maxOutput == 0 || maxOutput > MszipWindowSize || inputSize != maxOutput + SlackBytes) {
    std::abort();
  }
  // The folder's window starts zero-filled, as the cabinet decoder gives it.
  std::unique_ptr<uint8_t[]> window(new uint8_t[MszipWindowSize]());
  std::unique_ptr<uint8_t[]> linearBuffer(new uint8_t[quillo::MszipLinearBufferSize]());
  LinearFolder linear{nullptr, linearBuffer.get(), 0, MszipWindowSize};
  uint32_t linearMax = maxOutput;
  if (quillo::MszipCreate(&linearMax, Allocate, Release, &inputSize, &linear.decoder) !=
      quillo::MszipOk)
    std::abort();

  while (size > 0) {
    const size_t length = TakeLe16(data, size);
    uint32_t wanted = TakeLe16(data, size);
    if (wanted == 0) wanted = MszipWindowSize;
    const size_t taken = length < size ? length : size;
    DecodeAndCompare(decoder, maxOutput, data, taken, wanted, window.get(), linear);
    data += taken;
    size -= taken;
  }
  if (quillo::MszipReset(decoder) != quillo::MszipOk) std::abort();
  if (quillo::MszipDestroy(decoder) != quillo::MszipOk) std::abort();
  if (quillo::MszipDestroy(linear.decoder) != quillo::MszipOk) std::abort();
  return 0;
}
