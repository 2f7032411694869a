// Stored names as UTF-8 with `/` separators (internal to archive/).
#pragma once

#include <string>

namespace quillo::archive {

// The stored bytes as UTF-8: kept as they are when the name says it is UTF-8, otherwise read
// as ISO-8859-1 (each byte its own code point); every backslash becomes `/`. In a name marked
// UTF-8, each ill-formed part (a byte that begins no sequence, or the start of a sequence cut
// short) becomes one U+FFFD, so the result is always valid UTF-8, at most 3 bytes per byte
// stored.
std::string NameAsUtf8(const std::string& stored, bool storedAsUtf8);

}  // namespace quillo::archive
