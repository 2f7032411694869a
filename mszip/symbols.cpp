// Decoding the literal/length and distance symbols of a fixed or dynamic deflate block.
#include "mszip/decoder_state.h"

namespace quillo {

namespace {

bool DecodeSymbolsFrom(BitReader& input, OutputWindow& window, const HuffmanEntry* literalTable,
                       const HuffmanEntry* distanceTable, unsigned literalBits,
                       unsigned distanceBits) {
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

}  // namespace

bool DecodeSymbols(const HuffmanEntry* literalTable, const HuffmanEntry* distanceTable,
                   unsigned literalBits, unsigned distanceBits) {
  // The loop works on local copies of the reader and the window: every byte it stores could
  // otherwise alias the process-wide state and force that state through memory at each byte.
  BitReader input = mszipState.input;
  OutputWindow window = mszipState.window;
  const bool decoded =
      DecodeSymbolsFrom(input, window, literalTable, distanceTable, literalBits, distanceBits);
  mszipState.input = input;
  mszipState.window = window;
  return decoded;
}

}  // namespace quillo
