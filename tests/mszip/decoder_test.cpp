// The MSZIP decoder on hand-made blocks: the entry points, then one table of blocks with the
// limit, stored-block, dynamic-header, single-code and history cases.
#include "mszip/mszip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mszip/decoder_state.h"
#include "tests/mszip/mszip_blocks.h"

namespace quillo {
namespace {

using testing::CodeLengthItem;
using testing::DecoderOnBuffer;
using testing::DeflateWriter;
using testing::DynamicBlock;
using testing::DynamicHeaderOf;
using testing::FixedBlock;
using testing::LengthsFromCounts;
using testing::PrefixCode;

// Gives the byte the output buffer is expected to hold at `index` before a decode: index * 7 + 3
// modulo 256, so 3, 10, 17, 24 and on. Neighbouring bytes differ and the values repeat after 256.
// The cases use it both to spot a write behind the output and to predict what a copy from before
// the block reads.
uint8_t HistoryByte(uint32_t index) {
  return static_cast<uint8_t>(index * 7 + 3);
}

// Zero and anything above the window settle at 32768, other limits stay as given, and the input
// size is the settled limit plus 12: 4096 gives 4108, and 1 gives 13.
TEST(MszipCreate, SettlesTheLimitAndTheInputSize) {
  struct Row {
    uint32_t maxOutput, settled, inputSize;
  };
  for (const Row row : {Row{0, 32768, 32780}, Row{40000, 32768, 32780}, Row{4096, 4096, 4108},
                        Row{32768, 32768, 32780}, Row{1, 1, 13}}) {
    // The limit is passed by address and overwritten with the settled value, so the call gets a
    // copy and the row keeps what was asked for.
    uint32_t maxOutput = row.maxOutput;
    uint32_t inputSize = 0;
    // A sizing call allocates nothing: the null allocator would crash if it were called.
    EXPECT_EQ(MszipCreate(&maxOutput, nullptr, nullptr, &inputSize, nullptr), MszipOk);
    EXPECT_EQ(maxOutput, row.settled);
    EXPECT_EQ(inputSize, row.inputSize);
  }
}

TEST(MszipCreate, FailingAllocatorGivesNoMemoryAndNoInstance) {
  uint32_t maxOutput = 0;
  uint32_t inputSize = 0;
  MszipDecoder placeholder{};
  // The pointer starts out non-null, so the null found afterwards can only have been stored by the
  // failing call.
  MszipDecoder* decoder = &placeholder;
  EXPECT_EQ(MszipCreate(
                &maxOutput, [](uint32_t) -> void* { return nullptr; }, testing::TestFree,
                &inputSize, &decoder),
            MszipNoMemory);
  EXPECT_EQ(decoder, nullptr);
}

// Filled in by the free callback below. It lives at namespace scope because a lambda that converts
// to a plain function pointer cannot capture a local variable.
MszipDecoder* freedDecoder = nullptr;

TEST(MszipHandle, EveryCallChecksTheTagFirstAndDestroyClearsIt) {
  // Static storage stands in for the heap: the free callback releases nothing, so the tag can
  // still be read after MszipDestroy. Being static also lets the allocator lambda name it without
  // a capture, and alignas makes raw bytes fit for an MszipDecoder.
  alignas(MszipDecoder) static unsigned char room[sizeof(MszipDecoder)];
  uint32_t maxOutput = 4096;
  uint32_t inputSize = 0;
  MszipDecoder* decoder = nullptr;
  ASSERT_EQ(MszipCreate(
                &maxOutput, [](uint32_t) -> void* { return room; },
                [](void* block) { freedDecoder = static_cast<MszipDecoder*>(block); }, &inputSize,
                &decoder),
            MszipOk);
  EXPECT_EQ(decoder->tag, MszipDecoderTag);
  EXPECT_EQ(decoder->maxOutput, 4096u);
  EXPECT_EQ(MszipReset(decoder), MszipOk);
  EXPECT_EQ(MszipDestroy(decoder), MszipOk);
  EXPECT_EQ(freedDecoder, decoder);
  EXPECT_EQ(decoder->tag, 0u);

  // A dead instance: the handle is refused before the (overlong, null) block is looked at.
  freedDecoder = nullptr;
  // An arbitrary value that must survive the refused call, which shows that the count is not
  // touched when the handle is bad.
  uint32_t count = 10;
  EXPECT_EQ(MszipDecompress(decoder, nullptr, 1u << 30, nullptr, &count), MszipBadHandle);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(MszipReset(decoder), MszipBadHandle);
  EXPECT_EQ(MszipDestroy(decoder), MszipBadHandle);
  EXPECT_EQ(freedDecoder, nullptr) << "a dead instance is not freed again";
}

// One row of the table. Rows are filled by position, so the order of the fields matters: a first
// number after the output is `wanted`, a second is `maxOutput`, and rows without them ask for a
// whole window.
struct BlockCase {
  std::string name;
  std::vector<uint8_t> block;
  MszipResult result;
  std::vector<uint8_t> output;  // the bytes written, on success
  uint32_t wanted = MszipWindowSize;
  uint32_t maxOutput = MszipWindowSize;
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the struct. It has to
// stay in the namespace of BlockCase to be found.
std::ostream& operator<<(std::ostream& out, const BlockCase& c) {
  return out << c.name;
}

class DecodeBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DecodeBlock, WritesExactlyTheExpectedBytes) {
  const BlockCase& c = GetParam();
  DecoderOnBuffer decoder(c.maxOutput);
  uint32_t count = c.wanted;
  ASSERT_EQ(decoder.Decode(c.block, &count), c.result);
  // On failure the output bytes are not compared, as a block may have written some before its
  // error was met; the count is the part that must hold.
  if (c.result != MszipOk) {
    EXPECT_EQ(count, c.wanted) << "the count is left unchanged on failure";
    return;
  }
  // Fatal on purpose: the range built from `count` below is meaningful only once the count is
  // known to be right.
  ASSERT_EQ(count, c.output.size());
  const std::vector<uint8_t>& buffer = decoder.buffer();
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + count), c.output);
  // Runs to the end of the window even when `maxOutput` is smaller, so a write between the limit
  // and the end of the buffer is caught as well.
  for (uint32_t i = count; i < MszipWindowSize; ++i) {
    ASSERT_EQ(buffer[i], HistoryByte(i)) << "nothing is written past the count, byte " << i;
  }
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Bytes 0 to 250 over and over. The period of 251 does not divide any power of two, so data
// displaced by, say, 256 bytes compares unequal.
std::vector<uint8_t> Pattern(uint32_t size) {
  std::vector<uint8_t> data(size);
  for (uint32_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(i % 251);
  return data;
}

// "CK" and a final stored block of `size` bytes, padded with unread bytes to `blockLength`.
std::vector<uint8_t> PaddedStoredBlock(uint32_t size, size_t blockLength) {
  // The signature, the header byte and the two 16-bit lengths take 7 bytes, so `blockLength` must
  // be at least size + 7 or the resize cuts off data. For 4096 bytes the block is 4103 long, and
  // padding to 4108 adds 5 bytes.
  DeflateWriter writer;
  writer.StoredBlock(true, Pattern(size));
  std::vector<uint8_t> block = writer.bytes();
  block.resize(blockLength, 0xAA);
  return block;
}

// "CK" and one final stored block.
std::vector<uint8_t> StoredBlock(const std::vector<uint8_t>& data) {
  DeflateWriter writer;
  writer.StoredBlock(true, data);
  return writer.bytes();
}

std::vector<uint8_t> FixedLiteralsBlock(const std::string& text, bool final, bool endOfBlock) {
  return FixedBlock(final, [&](DeflateWriter& w, const PrefixCode& literals, const PrefixCode&) {
    // The cast keeps a char with its high bit set from turning into a huge symbol index where char
    // is signed.
    for (char c : text)
      w.Symbol(literals, static_cast<uint8_t>(c));
    // Left out, the decoder runs into the zero padding and then the zeros it reads past the input.
    // Seven zero bits are the fixed code of 256, so the block still ends: a final block succeeds,
    // while a non-final one goes on to a zero header, a stored block whose length 0 lacks the
    // complement 0xffff.
    if (endOfBlock) w.Symbol(literals, 256);
  });
}

// Literal 'a', a copy of 'a', then end of block: code 'a' 1 bit, 256 and 257 2 bits.
const std::vector<uint8_t> SmallLiterals = [] {
  // A complete code, 1/2 + 1/4 + 1/4 = 1, with the canonical codes 0 for 'a', 10 for 256 and 11
  // for 257. Symbol 257 is a copy of 3 bytes without extra bits, so a distance code follows it
  // directly.
  std::vector<uint8_t> lengths(258, 0);
  lengths['a'] = 1;
  lengths[256] = 2;
  lengths[257] = 2;
  return lengths;
}();

// Builds a mostly unused list of code lengths: `count` zeros, then the given symbol and length
// pairs. Each symbol must be below `count`.
std::vector<uint8_t> Lengths(size_t count, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::vector<uint8_t> lengths(count, 0);
  for (const auto& [symbol, length] : set)
    lengths[symbol] = length;
  return lengths;
}

// A valid code for the largest counts a dynamic block may have, 286 and 30 codes.
const std::vector<uint8_t> FullLiterals = [] {
  // Complete with all 286 symbols in use: 226 codes of 8 bits and 60 of 9 bits give 226/256 +
  // 60/512 = 1.
  std::vector<uint8_t> lengths(286, 8);
  for (size_t symbol = 226; symbol < 286; ++symbol)
    lengths[symbol] = 9;
  return lengths;
}();
const std::vector<uint8_t> FullDistances = [] {
  // Complete with 30 symbols: two codes of 4 bits and 28 of 5 bits give 2/16 + 28/32 = 1.
  std::vector<uint8_t> lengths(30, 5);
  lengths[0] = lengths[1] = 4;
  return lengths;
}();

// 'k', a copy of 258 bytes at distance 1, the end of the block.
void KOnceThen258(DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
  w.Symbol(literals, 'k');
  w.Match(literals, distances, 258, 1);
  w.Symbol(literals, 256);
}

// The lengths padded with unused symbols (length 0) to `count`.
std::vector<uint8_t> Extended(std::vector<uint8_t> lengths, size_t count) {
  // Zero lengths take no code space and leave the canonical codes of the other symbols as they
  // were, so the count in the header is the one thing that changes.
  lengths.resize(count, 0);
  return lengths;
}

// Code-length code: 16, 17, 18 and 1, two bits each.
const std::vector<uint8_t> RepeatCodes = Lengths(19, {{16, 2}, {17, 2}, {18, 2}, {1, 2}});

// Lengths 'a' = 1 and 256 = 1 in 258 literal/length and 2 distance lengths, written with a
// leading 16 (three times the previous length, 0 at the start) and ended by a 17 of
// 3 + lastExtra zeros that runs from the literal/length lengths into the distance lengths.
std::vector<uint8_t> RepeatBlock(unsigned lastExtra) {
  // The header declares 258 + 2 = 260 lengths. The items cover 3 zeros, 94 zeros, 'a' at index 97,
  // 138 and 20 zeros, 256, and then 3 + lastExtra zeros from index 257 on. With 0 extra the sum is
  // exactly 260; with 1 it is 261, one past the last length.
  DeflateWriter writer = DynamicHeaderOf(
      258, 2, RepeatCodes,
      {{16, 0}, {18, 94 - 11}, {1}, {18, 138 - 11}, {18, 20 - 11}, {1}, {17, lastExtra}});
  const PrefixCode literals(Lengths(258, {{'a', 1}, {256, 1}}));
  writer.Symbol(literals, 'a');
  writer.Symbol(literals, 'a');
  writer.Symbol(literals, 256);
  return writer.bytes();
}

std::vector<BlockCase> BlockCases() {
  // A body for rows whose point lies in the code lengths. Those expected to fail give sums other
  // than 1: lengths 1 and 2 make 3/4, three of length 1 make 3/2, and 2, 2, 2 make 3/4. A lone
  // 1-bit code is accepted although it fills just half the space.
  const auto endOfBlock = [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode&) {
    w.Symbol(literals, 256);
  };
  // Bits are taken from the low end of each byte. 0x03 is a final block of type 1, and the seven
  // zero bits after its header are the end of the block; 0x07 is a final block of type 3. "CK"
  // alone reads as a zero header with length 0 and complement 0, which do not match.
  return {
      {"FinalFixedBlockWithOnlyEndOfBlock", {'C', 'K', 0x03, 0x00}, MszipOk, {}},
      {"FinalEmptyStoredBlock", {'C', 'K', 0x01, 0x00, 0x00, 0xff, 0xff}, MszipOk, {}},
      {"SignatureAloneReadsZerosAsABadStoredBlock", {'C', 'K'}, MszipDataError, {}},
      {"BlockShorterThanTheSignature", {'C'}, MszipDataError, {}},
      {"WrongSignature", {'C', 'X', 0x03, 0x00}, MszipDataError, {}},
      {"NothingWantedSucceedsAfterTheSignature", {'C', 'K', 0xff}, MszipOk, {}, 0},
      {"NothingWantedStillChecksTheSignature", {'K', 'C', 0x03, 0x00}, MszipDataError, {}, 0},
      {"FixedLiterals", FixedLiteralsBlock("hello", true, true), MszipOk, Bytes("hello")},
      {"StopsAtTheWantedCountAmongLiterals", FixedLiteralsBlock("abcdef", true, true), MszipOk,
       Bytes("abcd"), 4},
      {"StopsAtMaxOutputWhateverIsWanted", FixedLiteralsBlock("abcdef", true, true), MszipOk,
       Bytes("abc"), 100, 3},
      {"StopsInsideAStoredBlock", StoredBlock(Bytes("0123456789")), MszipOk, Bytes("012"), 3},
      {"StopsInsideACopy",
       FixedBlock(true,
                  [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
                    w.Symbol(literals, 'z');
                    // With 5 bytes wanted, the literal takes one and this copy of 10 is cut after
                    // four.
                    w.Match(literals, distances, 10, 1);
                    w.Symbol(literals, 256);
                  }),
       MszipOk, Bytes("zzzzz"), 5},
      {"StopsAtTheLimitWithoutAnEndOfBlock", FixedLiteralsBlock("abcdefgh", false, false), MszipOk,
       Bytes("abcdefgh"), 8},
      {"StoredBlocksFollowingEachOther",
       [] {
         DeflateWriter writer;
         writer.StoredBlock(false, Bytes("ab"));
         // An empty stored block adds no output and, not being final, must not end the decode:
         // "cd" still has to follow.
         writer.StoredBlock(false, {});
         writer.StoredBlock(true, Bytes("cd"));
         return writer.bytes();
       }(),
       MszipOk, Bytes("abcd")},
      {"StoredBlockAfterFixedBlockStartsAtTheNextByte",
       [] {
         DeflateWriter writer;
         // Header, 'x' and the end of the block take 3 + 8 + 7 = 18 bits, and the stored header
         // brings that to 21. The decoder has to drop the last 3 bits of that byte and find the
         // stored length in the next one, whatever it has already loaded ahead.
         writer.Header(false, 1);
         writer.Symbol(testing::FixedLiterals(), 'x');
         writer.Symbol(testing::FixedLiterals(), 256);
         writer.StoredBlock(true, Bytes("yz"));
         return writer.bytes();
       }(),
       MszipOk, Bytes("xyz")},
      {"StoredLengthRunsPastTheData",
       {'C', 'K', 0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b', 'c', 'd'},
       MszipDataError,
       {}},
      {"StoredLengthWithoutItsComplement",
       {'C', 'K', 0x01, 0x02, 0x00, 0xfd, 0xfe, 'a', 'b'},
       MszipDataError,
       {}},
      {"BlockTypeThree", {'C', 'K', 0x07, 0x00}, MszipDataError, {}},
      {"FinalBlockRunningOutEndsOnZeroBits", FixedLiteralsBlock("ab", true, false), MszipOk,
       Bytes("ab")},
      {"NonFinalBlockRunningOutFailsOnTheZeroHeader",
       FixedLiteralsBlock("ab", false, false),
       MszipDataError,
       {}},
      {"FixedLengthSymbol286",
       FixedBlock(true, [](DeflateWriter& w, const PrefixCode& literals,
                           const PrefixCode&) { w.Symbol(literals, 286); }),
       MszipDataError,
       {}},
      {"FixedDistanceSymbol30",
       FixedBlock(true,
                  [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
                    w.Symbol(literals, 'a');
                    w.Symbol(literals, 257);
                    // Written as a raw symbol because Match picks from distance symbols 0 to 29
                    // and cannot produce 30.
                    w.Symbol(distances, 30);
                  }),
       MszipDataError,
       {}},
      {"CopyOfTheBytesJustWritten",
       FixedBlock(true,
                  [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
                    w.Symbol(literals, 'a');
                    w.Symbol(literals, 'b');
                    // The source overlaps the destination: only two bytes exist when the copy
                    // starts, and the rest are read as the copy itself writes them. The total is 2
                    // + 258 = 260 bytes.
                    w.Match(literals, distances, 258, 2);
                    w.Symbol(literals, 256);
                  }),
       MszipOk,
       [] {
         std::vector<uint8_t> out;
         for (int i = 0; i < 260; ++i)
           out.push_back(i % 2 == 0 ? 'a' : 'b');
         return out;
       }()},
      {"CopyBeforeTheBlockReadsTheEndOfTheBufferAndWrapsToItsStart",
       FixedBlock(true,
                  [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
                    w.Symbol(literals, 'x');
                    w.Symbol(literals, 'y');
                    // The copy starts at offset 2, so its source is 2 - 4, which wraps to 32766.
                    // It reads 32766 and 32767, then 'x' and 'y' at 0 and 1, then the two bytes it
                    // has just written at 2 and 3.
                    w.Match(literals, distances, 6, 4);
                    w.Symbol(literals, 256);
                  }),
       MszipOk,
       {'x', 'y', HistoryByte(32766), HistoryByte(32767), 'x', 'y', HistoryByte(32766),
        HistoryByte(32767)}},
      {"FarthestDistanceReachesTheWholeBuffer",
       FixedBlock(true,
                  [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
                    w.Symbol(literals, 'q');
                    // At offset 1 a distance of 32768 wraps round to offset 1 again, so the copy
                    // reads and writes the same places and the old bytes 1 to 3 remain.
                    w.Match(literals, distances, 3, 32768);
                    w.Symbol(literals, 256);
                  }),
       MszipOk,
       {'q', HistoryByte(1), HistoryByte(2), HistoryByte(3)}},
      {"DynamicWithTheLargestCounts", DynamicBlock(true, FullLiterals, FullDistances, KOnceThen258),
       MszipOk, std::vector<uint8_t>(259, 'k')},
      // Counts above 286 and 30 are refused even when the lengths they declare would decode.
      {"DynamicLiteralCount287WithAValidCode",
       DynamicBlock(true, Extended(FullLiterals, 287), FullDistances, KOnceThen258),
       MszipDataError,
       {}},
      {"DynamicLiteralCount288WithAValidCode",
       DynamicBlock(true, Extended(FullLiterals, 288), FullDistances, KOnceThen258),
       MszipDataError,
       {}},
      {"DynamicDistanceCount31WithAValidCode",
       DynamicBlock(true, FullLiterals, Extended(FullDistances, 31), KOnceThen258),
       MszipDataError,
       {}},
      {"DynamicDistanceCount32WithAValidCode",
       DynamicBlock(true, FullLiterals, Extended(FullDistances, 32), KOnceThen258),
       MszipDataError,
       {}},
      {"DynamicLiteralCountField30",
       [] {
         DeflateWriter writer;
         writer.Header(true, 2);
         // The header stores counts less their minimum: 30 here means 257 + 30 = 287
         // literal/length codes, and the 0 after it means one distance code.
         writer.Bits(30, 5);
         writer.Bits(0, 5);
         return writer.bytes();
       }(),
       MszipDataError,
       {}},
      {"DynamicDistanceCountField30",
       [] {
         DeflateWriter writer;
         writer.Header(true, 2);
         writer.Bits(0, 5);
         // Stands for 30 + 1 = 31 distance codes, beside the smallest literal/length count of 257.
         writer.Bits(30, 5);
         return writer.bytes();
       }(),
       MszipDataError,
       {}},
      {"DynamicOnlyLiteralsWithoutDistanceCodes",
       DynamicBlock(true, Lengths(257, {{'a', 1}, {256, 1}}), {0},
                    [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode&) {
                      // A single distance length of 0 declares that there are no distance codes,
                      // which is valid as long as the block holds nothing but literals and its
                      // end.
                      w.Symbol(literals, 'a');
                      w.Symbol(literals, 'a');
                      w.Symbol(literals, 256);
                    }),
       MszipOk, Bytes("aa")},
      {"DynamicLengthSymbolWithoutDistanceCodes",
       DynamicBlock(true, SmallLiterals, {0},
                    [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode&) {
                      w.Symbol(literals, 'a');
                      w.Symbol(literals, 257);
                      // Real bits follow the length symbol, so the decoder has input to look up a
                      // distance in, and the lookup itself has to fail.
                      w.Bits(0, 8);
                    }),
       MszipDataError,
       {}},
      {"SingleOneBitDistanceCode",
       DynamicBlock(true, SmallLiterals, {1},
                    [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
                      w.Symbol(literals, 'a');
                      // The lone distance code is the bit 0, for symbol 0 or distance 1, so the 3
                      // copied bytes repeat the 'a' for four in all.
                      w.Match(literals, distances, 3, 1);
                      w.Symbol(literals, 256);
                    }),
       MszipOk, Bytes("aaaa")},
      {"SingleOneBitDistanceCodeOtherPattern",
       DynamicBlock(true, SmallLiterals, {1},
                    [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode&) {
                      w.Symbol(literals, 'a');
                      w.Symbol(literals, 257);
                      // The bit 1 belongs to no distance when the lone code is 0, so it must be
                      // refused. The single-code literal rows below rest on the same rule, with
                      // 256 as the symbol coded 0.
                      w.Bits(1, 1);
                    }),
       MszipDataError,
       {}},
      {"SingleOneBitLiteralCode",
       DynamicBlock(true, Lengths(257, {{256, 1}}), {0}, endOfBlock),
       MszipOk,
       {}},
      {"SingleOneBitLiteralCodeOtherPattern",
       DynamicBlock(true, Lengths(257, {{256, 1}}), {0},
                    [](DeflateWriter& w, const PrefixCode&, const PrefixCode&) { w.Bits(1, 1); }),
       MszipDataError,
       {}},
      {"IncompleteLiteralCode",
       DynamicBlock(true, Lengths(257, {{'a', 1}, {256, 2}}), {0}, endOfBlock),
       MszipDataError,
       {}},
      {"OversubscribedLiteralCode",
       DynamicBlock(true, Lengths(258, {{'a', 1}, {256, 1}, {257, 1}}), {0}, endOfBlock),
       MszipDataError,
       {}},
      {"IncompleteDistanceCode",
       DynamicBlock(true, SmallLiterals, {2, 2, 2}, endOfBlock),
       MszipDataError,
       {}},
      {"IncompleteCodeLengthCode",
       DynamicHeaderOf(257, 1, Lengths(19, {{1, 1}, {0, 2}}), {}).bytes(),
       MszipDataError,
       {}},
      {"LeadingRepeatOfThePreviousLengthRepeatsZero", RepeatBlock(0), MszipOk, Bytes("aa")},
      {"RepeatRunningPastTheLastLength", RepeatBlock(1), MszipDataError, {}},
      {"BlockOfMaxOutputPlus12Decodes", PaddedStoredBlock(4096, 4096 + 12), MszipOk, Pattern(4096),
       4096, 4096},
      {"BlockOfMaxOutputPlus13IsTooLong",
       PaddedStoredBlock(4096, 4096 + 13),
       MszipInputTooLong,
       {},
       4096,
       4096},
  };
}

// After a block of 32768 bytes the next block's copies reach into it; MszipReset between
// folders keeps the buffer, so a copy before the first block of the next folder reads the
// previous folder's bytes without an error.
TEST(MszipHistory, CopiesReachIntoThePreviousBlockAcrossCallsAndResets) {
  DecoderOnBuffer decoder;
  uint32_t count = MszipWindowSize;
  ASSERT_EQ(decoder.Decode(PaddedStoredBlock(MszipWindowSize, 7 + MszipWindowSize), &count),
            MszipOk);
  ASSERT_EQ(count, MszipWindowSize);
  // Byte 32767 of the pattern, 32767 % 251 = 137. Copies that start before offset 0 read from this
  // end of the buffer.
  const uint8_t last = decoder.buffer()[MszipWindowSize - 1];

  const std::vector<uint8_t> copyBack = FixedBlock(
      true, [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
        w.Match(literals, distances, 3, 1);
        // At offset 3 the distance 32668 wraps to 3 - 32668 + 32768 = 103, so the copy reads bytes
        // 103 to 106 of the first block.
        w.Match(literals, distances, 4, 32768 - 100);
        w.Symbol(literals, 256);
      });
  const std::vector<uint8_t> expected = {last, last, last, 103 % 251, 104 % 251, 105, 106};
  count = MszipWindowSize;
  ASSERT_EQ(decoder.Decode(copyBack, &count), MszipOk);
  EXPECT_EQ(std::vector<uint8_t>(decoder.buffer().begin(), decoder.buffer().begin() + count),
            expected);

  ASSERT_EQ(MszipReset(decoder.decoder()), MszipOk);
  EXPECT_EQ(std::vector<uint8_t>(decoder.buffer().begin(), decoder.buffer().begin() + count),
            expected)
      << "a reset leaves the buffer alone";
  count = MszipWindowSize;
  // The same block gives the same bytes again because its earlier run wrote offsets 0 to 6, while
  // its sources, 32767 and 103 to 106, still hold the first block's data.
  ASSERT_EQ(decoder.Decode(copyBack, &count), MszipOk);
  EXPECT_EQ(std::vector<uint8_t>(decoder.buffer().begin(), decoder.buffer().begin() + count),
            expected);
}

// The two large valid codes that smaller storage would refuse, in one dynamic block whose
// copies use the longest distance codes.
TEST(MszipDynamic, CodesNeeding836And154EntriesDecode) {
  // Indexed by code length. Both lists fill their code space exactly, with 283 literal/length
  // codes, 258 of them 15 bits long, and 30 distance codes. LengthsFromCounts hands out short
  // lengths first, so high symbols get the longest codes, and literal/length symbols 283 to 285
  // stay unused.
  const unsigned literalCounts[16] = {0, 0, 3, 0, 2, 2, 0, 5, 1, 3, 5, 1, 1, 1, 1, 258};
  const unsigned distanceCounts[16] = {0, 1, 1, 1, 0, 0, 0, 13, 5, 1, 1, 1, 0, 3, 1, 2};
  const std::vector<uint8_t> literalLengths = LengthsFromCounts(literalCounts, 286);
  const std::vector<uint8_t> distanceLengths = LengthsFromCounts(distanceCounts, 30);
  // Guards the premise of the test: if the counts are edited so that these symbols lose their
  // 15-bit codes, it stops here instead of passing without using them.
  ASSERT_EQ(distanceLengths[29], 15);
  ASSERT_EQ(literalLengths[255], 15);
  const std::vector<uint8_t> block =
      DynamicBlock(true, literalLengths, distanceLengths,
                   [](DeflateWriter& w, const PrefixCode& literals, const PrefixCode& distances) {
                     w.Symbol(literals, 0);
                     w.Symbol(literals, 255);
                     w.Match(literals, distances, 3, 1);
                     w.Match(literals, distances, 4, 24577 + 8000);  // distance symbol 29, 15 bits
                     // Repeats the last two bytes of the copy before it five times over, which
                     // brings the output to 5 + 4 + 10 = 19 bytes.
                     w.Match(literals, distances, 10, 2);
                     w.Symbol(literals, 256);
                   });
  DecoderOnBuffer decoder;
  uint32_t count = MszipWindowSize;
  ASSERT_EQ(decoder.Decode(block, &count), MszipOk);
  std::vector<uint8_t> expected = {0, 255, 255, 255, 255};
  for (uint32_t i = 0; i < 4; ++i) {
    // The size grows with each push, so it serves as the current offset. The first source is 5 +
    // 32768 - 32577 = 196, then 197 to 199, all still holding the initial bytes because the output
    // has not reached them.
    expected.push_back(HistoryByte(static_cast<uint32_t>(expected.size()) + 32768 - 32577));
  }
  for (int i = 0; i < 10; ++i)
    expected.push_back(expected[expected.size() - 2]);
  EXPECT_EQ(std::vector<uint8_t>(decoder.buffer().begin(), decoder.buffer().begin() + count),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DecodeBlock, ::testing::ValuesIn(BlockCases()),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // and underscores, which binds the names given to new rows.
                           return info.param.name;
                         });

}  // namespace
}  // namespace quillo
