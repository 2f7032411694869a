// The front of a cabinet, read in the order it is laid out: the fixed header, which decides
// whether the file is a cabinet of the supported version; with HasReserve the reserve sizes and
// the header reserve; then the names of the previous and of the next cabinet and disk, each
// present only with its flag. The folder table follows.
//
// One reader serves the callback engine's opening, the archive's records and the program's walk
// over the set, each through a source of its own that reads the bytes and takes the parts as it
// needs them. Inline, as format.h is: each library compiles it in.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "cabinet/cabinet.h"
#include "cabinet/format.h"

namespace quillo {

// Where the front failed, for the source to answer in its own terms. Failures of the source's
// own steps are its own (Refused): it has recorded their reason.
enum class FrontFailure {
  None,
  ShortHeader,         // fewer than HeaderSize bytes
  NoSignature,         // not "MSCF"
  UnsupportedVersion,  // another version word than CabinetVersion
  ShortReserveFields,  // HasReserve, and fewer than ReserveFieldsSize bytes behind the header
  Refused,             // one of the source's steps said no
};

// The reserve sizes a cabinet with HasReserve records; its header reserve follows them.
struct ReserveSizes {
  uint16_t header;
  uint8_t folder;  // behind each folder record
  uint8_t data;    // behind each data block header
};

// The names of the front, in their order.
enum class FrontName { PrevCabinet, PrevDisk, NextCabinet, NextDisk };

// Whether the flags of `header` give the front the name `name`.
inline bool HasName(const CFHEADER& header, FrontName name) {
  const bool next = name == FrontName::NextCabinet || name == FrontName::NextDisk;
  return (header.flags & (next ? HasNextCabinet : HasPrevCabinet)) != 0;
}

// Reads a NUL-terminated string at `handle`'s position into `buffer` (room for `capacity` bytes)
// with one read of up to `capacity` bytes, then seeks behind its NUL: how every string of a
// cabinet is read through the callback engine's calls (and the program's, which are the same).
// False for a failed read or seek, and, with `buffer` emptied, when no NUL lies among the bytes
// read, so that no half-read name is left behind without its terminator.
inline bool ReadStringAt(ReadFn read, SeekFn seek, int32_t handle, char* buffer,
                         uint32_t capacity) {
  constexpr int32_t FromStart = 0;
  constexpr int32_t FromHere = 1;
  const int32_t start = seek(handle, 0, FromHere);
  if (start == -1) return false;
  const int32_t count = read(handle, buffer, capacity);
  if (count <= 0) return false;
  // Only the bytes actually read are searched, and never more than the buffer holds.
  const uint32_t searched = static_cast<uint32_t>(count) < capacity ? count : capacity;
  const void* nul = std::memchr(buffer, '\0', searched);
  if (nul == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  const int64_t behind = static_cast<int64_t>(start) + (static_cast<const char*>(nul) - buffer) + 1;
  return behind <= INT32_MAX && seek(handle, static_cast<int32_t>(behind), FromStart) != -1;
}

// Reads the front through `source`, which provides
//   bool Read(uint8_t* bytes, uint32_t count)       exactly `count` bytes, or false
//   bool Accept(const CFHEADER& header)             the caller's own checks of a cabinet of
//                                                   the supported version
//   bool TakeReserves(const ReserveSizes* sizes)    the reserve sizes, null without HasReserve;
//                                                   with them the source reads or passes over
//                                                   the header reserve that follows
//   bool Name(FrontName name, bool present)         reads the name when present; false ends
//                                                   the front early as Refused
//   bool WantsName(FrontName name)                  false: the source needs no more of the
//                                                   front, which ends there with None
// and answers where it failed. `header` is filled as soon as the fixed header is read.
template <typename Source>
FrontFailure ReadCabinetFront(Source& source, CFHEADER* header) {
  uint8_t bytes[HeaderSize];
  if (!source.Read(bytes, HeaderSize)) return FrontFailure::ShortHeader;
  *header = DecodeHeader(bytes);
  if (header->signature != CabinetSignature) return FrontFailure::NoSignature;
  if (header->VersionWord() != CabinetVersion) return FrontFailure::UnsupportedVersion;
  if (!source.Accept(*header)) return FrontFailure::Refused;

  ReserveSizes reserves{};
  const bool hasReserve = (header->flags & HasReserve) != 0;
  if (hasReserve) {
    uint8_t fields[ReserveFieldsSize];
    if (!source.Read(fields, ReserveFieldsSize)) return FrontFailure::ShortReserveFields;
    reserves = {ReadLe16(fields), fields[2], fields[3]};
  }
  if (!source.TakeReserves(hasReserve ? &reserves : nullptr)) return FrontFailure::Refused;

  for (const FrontName name :
       {FrontName::PrevCabinet, FrontName::PrevDisk, FrontName::NextCabinet, FrontName::NextDisk}) {
    if (!source.WantsName(name)) return FrontFailure::None;
    if (!source.Name(name, HasName(*header, name))) return FrontFailure::Refused;
  }
  return FrontFailure::None;
}

}  // namespace quillo
