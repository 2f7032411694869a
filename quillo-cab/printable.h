// Names and paths made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace quillo::cabtool {

// `text` with every control character escaped, so that a name cannot move the cursor, clear
// the screen or start an escape sequence: bytes below 0x20 and 0x7F as \xNN, the C1 controls
// U+0080 to U+009F (which some terminals obey) as \u0080 to \u009F, bytes that are not part of
// valid UTF-8 as \xNN, and the backslash itself as \\ so that the escapes stay unambiguous.
// Valid printable UTF-8 passes unchanged.
std::string Printable(std::string_view text);

}  // namespace quillo::cabtool
