// What an Archive holds (internal to archive/): the members of the set with their records, the
// set's folders and entries, the decoding cursor and the error of the current operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/record_reader.h"
#include "cabinet/format.h"
#include "cabinet/methods.h"
#include "os/identity.h"

namespace quillo::archive {

// Names are at most 255 bytes before their NUL, as the format allows.
inline constexpr size_t TextCapacity = 256;

// A place of an error or a member that does not apply.
inline constexpr int32_t NoPlace = -1;

// Stored names, and the UTF-8 names that differ from them, NUL-terminated one behind the
// other: records hold offsets into it, and the published records point into it once complete.
// One allocation of about the names' size instead of one string per record.
using NamePool = std::string;

struct FileRecord {
  CFFILE record;
  uint32_t nameAt;  // into the Archive's names
};

// One place of the set: a cabinet that was read, or one that its neighbour names but that
// could not be read (status not ArchiveOk, no records).
struct Member {
  ArchiveResult status = ArchiveOk;
  std::string path;
  std::string fileName;
  std::string prevCabinet, prevDisk, nextCabinet, nextDisk;
  CFHEADER header{};
  uint16_t headerReserve = 0;
  uint8_t folderReserve = 0;
  uint8_t dataReserve = 0;
  std::vector<CFFOLDER> folders;
  std::vector<FileRecord> files;
  std::vector<uint32_t> setFolderOf;  // the set's folder of each folder record
  int systemError = 0;                // for a member that could not be read
  ArchiveCabinet info{};              // filled last, pointing into the strings above
};

// The places of the set, first to last. A deque: it grows at both ends as the set is walked
// without moving (or holding twice) the members found, and keeps their addresses.
using Members = std::deque<Member>;

// The blocks of a set folder stored in one cabinet.
struct FolderPart {
  uint32_t cabinet;
  uint32_t firstBlockOffset;
  uint16_t blockCount;
  uint16_t typeWord;
};

struct SetFolder {
  ArchiveFolder info{};
  std::vector<FolderPart> parts;
  // The folder began in a cabinet that is not part of the Archive (missingBefore: its place,
  // or NoPlace when none was walked to), or runs on into one (missingAfter).
  bool startMissing = false;
  bool tailMissing = false;
  int32_t missingBefore = NoPlace;
  int32_t missingAfter = NoPlace;
};

// No entry, where an entry index does not apply.
inline constexpr uint32_t NoEntry = UINT32_MAX;

struct Entry {
  // Every fact published: size, offset, dates, attributes, folder, cabinets, place in the
  // records; the names and the facts derived from others (time, method) are filled last.
  ArchiveEntry info{};
  uint32_t storedAt = 0;  // into the Archive's names
  uint32_t nameAt = 0;    // the UTF-8 name; storedAt when it reads the same
  // The earlier entry of the same folder whose bytes this one's overlap, or NoEntry.
  uint32_t overlapped = NoEntry;
};

struct IdentityOrder {
  bool operator()(const os::FileIdentity& a, const os::FileIdentity& b) const {
    return a.device != b.device ? a.device < b.device : a.number < b.number;
  }
};

// Every cabinet file opened, by device and file number, with the name it was opened by: the
// files an extraction must never write to.
using OpenedFiles = std::map<os::FileIdentity, std::string, IdentityOrder>;

// An entry's folder when its record names a folder the cabinet does not have.
inline constexpr uint32_t NoFolder = ArchiveNoFolder;

// Where decoding stands: the block in hand holds the folder's bytes from blockStart on.
struct FolderCursor {
  bool started = false;
  uint32_t folder = 0;
  size_t part = 0;          // the part being read
  uint32_t blocksLeft = 0;  // in that part
  uint32_t nextBlock = 0;   // record index within the folder of the next block to read
  uint64_t blockStart = 0;
  uint32_t blockSize = 0;
  size_t lastEntry = 0;   // the entry served last from this folder
  bool charging = false;  // decoding again what was decoded before, at no one's request
  // A failure inside the folder that later entries behind it share instead of decoding again.
  bool failed = false;
  uint64_t failedAt = 0;  // the folder offset of the block that failed
  ArchiveError failure{};
  RecordReader reader;  // the cabinet of the part being read
  uint32_t readerCabinet = 0;
  uint64_t serial = 0;  // changes whenever an entry takes the cursor
};

// The decoder of one method, once made (a method may need none: made, and still null).
struct MethodDecoder {
  void* decoder = nullptr;
  bool made = false;
};

}  // namespace quillo::archive

namespace quillo {

struct Archive {
  ArchiveIo io{};
  std::string directory;  // prefix of every neighbour's name
  archive::Members members;
  std::vector<archive::SetFolder> folders;
  std::vector<archive::Entry> entries;
  archive::NamePool names;
  ArchiveError error{};
  bool errorRecorded = false;
  // The system's error number of the last failing call of the host's files (ArchiveOpen's
  // streams write it here), taken by the failure it causes.
  int ioError = 0;
  // The open readers, so that closing the Archive leaves them answering ArchiveBadArgument.
  ArchiveReader* readers = nullptr;

  // Decoding: one cursor, one input buffer for a whole (joined) block, one window.
  archive::FolderCursor cursor;
  std::vector<uint8_t> input;
  std::vector<uint8_t> window;  // a decode window (cabinet/methods.h)
  DecodeWindow windowAt;
  // One decoder per method of cabinet/methods.h (its slot there), made when a block of that
  // method is first decoded and kept until the Archive is closed.
  std::array<archive::MethodDecoder, CompressionMethodCount> decoders{};
  uint64_t bytesDelivered = 0;
  uint64_t bytesRedecoded = 0;  // decoded again at no one's request, against bytesDelivered

  // Cabinet files opened through the host (ArchiveOpen); empty for the caller's ArchiveIo.
  archive::OpenedFiles openedFiles;
  // An extraction or test is running: calls back into this Archive are refused, and a close
  // asked for meanwhile is done as it returns.
  bool busy = false;
  bool closeAsked = false;
};

}  // namespace quillo
