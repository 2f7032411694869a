// Names and paths made safe to print on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo::cabtool {

// `text` with every control character escaped, so that a name cannot move the cursor, clear
// the screen or start an escape sequence: bytes below 0x20 and 0x7F as \xNN, the C1 controls
// U+0080 to U+009F (which some terminals obey) as \u0080 to \u009F, bytes that are not part of
// valid UTF-8 as \xNN, and the backslash itself as \\ so that the escapes stay unambiguous.
// Valid printable UTF-8 passes unchanged.
std::string Printable(std::string_view text);

// Stored bytes shown on a terminal as they are, backslashes included, but for those that could
// act on it: a control character (below 0x20, 0x7F, a C1 control as UTF-8) and a byte 0x80 to
// 0x9F that is not part of a UTF-8 character become \xNN, byte by byte. Any other byte passes,
// also one that is not UTF-8 (a stored ISO-8859-1 letter).
std::string ControlBytesEscaped(std::string_view text);

// Columns a printed text (as Printable gives it) takes on a terminal, never fewer than it
// shows: one for a character below U+1100, below which no character is wide (the Latin,
// Greek, Cyrillic, ... of names stored as ISO-8859-1 or UTF-8), and, so that a line never wraps
// whatever the terminal makes of them, two for any other character; one for a byte that is not
// part of UTF-8.
size_t TextColumns(std::string_view text);

}  // namespace quillo::cabtool
