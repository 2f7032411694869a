// The facts of an archive as quillo-cab prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive.h"

namespace quillo::cabtool {

// "stored", "mszip", "quantum", "lzx" or "unknown".
const char* MethodName(ArchiveMethod method);

// The file name of cabinet `index` of the set; for a missing member, the name its neighbours
// record for it; `fallback` when there is none.
std::string CabinetLabel(const Archive* archive, int64_t index, const std::string& fallback);

// The text of `result`, with the system's error text behind it when `systemError` is not 0:
// "read failed (Input/output error)".
std::string ResultText(ArchiveResult result, int systemError);

// Why member `index` of the set was not read, with the path searched and the disk name its
// neighbour records, and the system's words when it said why, e.g. "cabinet not found (looked
// for sets/disk2.cab, disk \"Disk 2\"): No such file or directory".
std::string UnreadMemberText(const Archive* archive, size_t index);

// The cause of the last failure with where it arose, e.g. "checksum mismatch in block 3 of
// folder 0" or "unsupported compression method (lzx) in folder 1".
std::string FailureCause(const Archive* archive);

// The cabinet a failure names: where it arose, else the cabinet the entry starts in.
std::string FailureCabinet(const Archive* archive, size_t entry, const std::string& fallback);

// "YYYY-MM-DD HH:MM:SS" of seconds since 1970 UTC, or with 'T' between and 'Z' behind (ISO
// 8601) when `iso`.
std::string UtcTimeText(int64_t seconds, bool iso);

// "1 file", "2 files": the count and the noun, with an "s" unless the count is 1.
std::string CountText(size_t count, const char* noun);

// `text` right-aligned in `width` columns (as it is when longer).
std::string RightAligned(const std::string& text, size_t width);

// The size, last-write time and attribute columns of a listing's line for `entry`.
std::string EntryColumns(const ArchiveEntry* entry);

// The closing line of a listing of a set some members of which could not be read, e.g.
// "incomplete set: 2 members read, disk3.cab not read"; empty when every member was read.
std::string IncompleteSetText(const Archive* archive);

// The attribute letters "rhsa", each replaced by '-' when the bit is clear.
std::string AttributeLetters(uint16_t attributes);

}  // namespace quillo::cabtool
