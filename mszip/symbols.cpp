// Decoding the literal/length and distance symbols of a fixed or dynamic deflate block.
#include "mszip/decoder_state.h"

namespace quillo {

bool LookUpSymbol(BitReader& input, const HuffmanEntry* table, unsigned width,
                  HuffmanEntry* found) {
  if (width == 0) return false;
  EnsureBits(input, width);
  HuffmanEntry entry = table[PeekBits(input, width)];
  while (entry.operation > OpLiteral) {
    if (entry.operation == OpInvalid) return false;
    SkipBits(input, entry.bitCount);
    const unsigned subtableBits = entry.operation - OpLiteral;
    EnsureBits(input, subtableBits);
    entry = table[entry.value + PeekBits(input, subtableBits)];
  }
  SkipBits(input, entry.bitCount);
  *found = entry;
  return true;
}

bool DecodeSymbols(const HuffmanEntry* literalTable, const HuffmanEntry* distanceTable,
                   unsigned literalBits, unsigned distanceBits) {
  BitReader& input = mszipState.input;
  OutputWindow& window = mszipState.window;
  for (;;) {
    HuffmanEntry symbol;
    if (!LookUpSymbol(input, literalTable, literalBits, &symbol)) return false;
    if (symbol.operation == OpLiteral) {
      if (PutByte(window, static_cast<uint8_t>(symbol.value))) return true;
      continue;
    }
    if (symbol.operation == OpEndOfBlock) return true;
    const uint32_t length = symbol.value + ReadBits(input, symbol.operation);

    HuffmanEntry distanceSymbol;
    if (!LookUpSymbol(input, distanceTable, distanceBits, &distanceSymbol)) return false;
    const uint32_t distance = distanceSymbol.value + ReadBits(input, distanceSymbol.operation);
    if (CopyMatch(window, length, distance)) return true;
  }
}

}  // namespace quillo
