// Why the last MSZIP call refused its block: every check that refuses the data records its
// reason once, where it refuses it, through Refuse. Debug builds, and the sanitizer builds the
// fuzzers run in (QUILLO_FAILURE_PLACES), also keep the source line of the check, so that a
// failing test or a fuzzer finding names it. What a caller sees (MszipDataError) is the same in
// every build.
#pragma once

#include <cstdint>

namespace quillo {

enum class MszipFailure : uint8_t {
  None,                  // the last call succeeded, or failed before decoding (handle, length)
  NoSignature,           // shorter than 2 bytes, or not starting with "CK"
  BlockType3,            // a deflate block of the reserved type
  StoredLengthMismatch,  // NLEN is not the complement of LEN
  StoredPastEnd,         // LEN runs past the block's data
  TooManyCodes,          // more than 286 literal/length or 30 distance codes
  CodeLengthCode,        // the code-length code is over-subscribed or incomplete
  CodeLengthSymbol,      // a code-length pattern no symbol has (or a code without symbols)
  RepeatPastEnd,         // a repeat runs past the last code length
  LiteralCode,           // the literal/length code is not usable (over-subscribed, incomplete)
  DistanceCode,          // the distance code is not usable
  LiteralSymbol,         // a literal/length pattern no symbol has, or symbol 286 or 287
  DistanceSymbol,        // a distance pattern no symbol has, symbol 30 or 31, or no distance code
};

#if !defined(NDEBUG) || defined(QUILLO_FAILURE_PLACES)
inline constexpr bool KeepMszipFailureLines = true;
#else
inline constexpr bool KeepMszipFailureLines = false;
#endif

// The reason and, where kept, the line of the check (0 elsewhere).
struct MszipFailureRecord {
  MszipFailure reason;
  uint32_t line;
};

// As a default argument, the line of the call that left it out.
constexpr uint32_t CallersLine(uint32_t line = __builtin_LINE()) {
  return line;
}

// Records `reason` and answers false, for the check to return.
inline bool Refuse(MszipFailureRecord& record, MszipFailure reason, uint32_t line = CallersLine()) {
  record.reason = reason;
  if constexpr (KeepMszipFailureLines) record.line = line;
  return false;
}

struct MszipDecoder;
// The record of the instance's last call.
MszipFailureRecord MszipLastFailure(const MszipDecoder* mszip);

}  // namespace quillo
