#include "archive/catalog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/cabinet_records.h"
#include "archive/names.h"
#include "cabinet/methods.h"
#include "os/time.h"

namespace quillo::archive {
namespace {

// An ArchiveMethod is the number of its method, so that the archive's callers see the method
// table's numbering.
static_assert(ArchiveStored == MethodStored && ArchiveMszip == MethodMszip &&
              ArchiveQuantum == MethodQuantum && ArchiveLzx == MethodLzx);
static_assert(FindMethod(ArchiveUnknownMethod) == nullptr,
              "no method has the unknown one's number");

ArchiveMethod MethodOf(uint16_t typeWord) {
  const CompressionMethod* method = FindMethod(typeWord);
  return method != nullptr ? static_cast<ArchiveMethod>(method->number) : ArchiveUnknownMethod;
}

bool IsPresent(const Members& members, size_t index) {
  return index < members.size() && members[index].status == ArchiveOk;
}

bool ListsFileIntoNext(const Member& member) {
  return std::any_of(member.files.begin(), member.files.end(), [](const FileRecord& file) {
    return ContinuesToNext(file.record.folderIndex);
  });
}

// The folder a file record names in its cabinet: folder 0 for one continued from the previous
// cabinet, the last folder for one continued into the next (SIZE_MAX when there is none).
size_t LocalFolder(const Member& member, uint16_t index) {
  if (ContinuesFromPrev(index)) return 0;
  if (ContinuesToNext(index)) return member.folders.size() - 1;
  return index;
}

// Folder 0 of a cabinet carries on a folder of the previous cabinet when a file says it
// continues from there, or when the first byte of folder 0 belongs to no file listed with it:
// its files count their offsets from the folder's start in an earlier cabinet.
bool FirstFolderLooksContinued(const Member& member) {
  bool anyFile = false;
  uint32_t lowestOffset = UINT32_MAX;
  for (const FileRecord& file : member.files) {
    const uint16_t index = file.record.folderIndex;
    if (ContinuesFromPrev(index)) return true;
    if (LocalFolder(member, index) != 0) continue;
    anyFile = true;
    lowestOffset = std::min(lowestOffset, file.record.folderOffset);
  }
  return anyFile && lowestOffset > 0;
}

// The place a missing neighbour holds in the members, or NoPlace.
int32_t MissingNeighbour(const Members& members, size_t index, bool before) {
  if (before) return index > 0 ? static_cast<int32_t>(index - 1) : NoPlace;
  return index + 1 < members.size() ? static_cast<int32_t>(index + 1) : NoPlace;
}

void BuildFolders(Archive* archive) {
  Members& members = archive->members;
  for (size_t c = 0; c < members.size(); ++c) {
    Member& member = members[c];
    if (member.status != ArchiveOk) continue;
    const bool previousPresent = c > 0 && IsPresent(members, c - 1);
    const bool carriesOn = previousPresent && !members[c - 1].folders.empty() &&
                           !member.folders.empty() &&
                           (ListsFileIntoNext(members[c - 1]) || FirstFolderLooksContinued(member));
    for (size_t i = 0; i < member.folders.size(); ++i) {
      const CFFOLDER& record = member.folders[i];
      const FolderPart part{static_cast<uint32_t>(c), record.firstBlockOffset, record.blockCount,
                            record.compressionType};
      if (i == 0 && carriesOn) {
        const uint32_t carried = members[c - 1].setFolderOf.back();
        SetFolder& folder = archive->folders[carried];
        folder.parts.push_back(part);
        folder.info.blockCount += record.blockCount;
        folder.info.lastCabinet = static_cast<uint32_t>(c);
        member.setFolderOf.push_back(carried);
        continue;
      }
      SetFolder folder;
      folder.parts.push_back(part);
      folder.info = {MethodOf(record.compressionType), record.compressionType, record.blockCount,
                     static_cast<uint32_t>(c), static_cast<uint32_t>(c)};
      if (i == 0 && !previousPresent && (member.header.flags & HasPrevCabinet) != 0 &&
          FirstFolderLooksContinued(member)) {
        folder.startMissing = true;
        folder.missingBefore = MissingNeighbour(members, c, true);
        if (folder.missingBefore != NoPlace) folder.info.firstCabinet = c - 1;
      }
      member.setFolderOf.push_back(static_cast<uint32_t>(archive->folders.size()));
      archive->folders.push_back(std::move(folder));
    }
    // The last folder runs on into a next cabinet that the Archive does not hold: data that
    // run out there are blamed on that member.
    if (!member.folders.empty() && (member.header.flags & HasNextCabinet) != 0 &&
        !IsPresent(members, c + 1)) {
      SetFolder& last = archive->folders[member.setFolderOf.back()];
      last.tailMissing = true;
      last.missingAfter = MissingNeighbour(members, c, false);
    }
  }
}

bool SameFile(const NamePool& names, const Entry& entry, const FileRecord& file) {
  return entry.info.size == file.record.fileSize &&
         entry.info.folderOffset == file.record.folderOffset &&
         std::strcmp(names.c_str() + entry.storedAt, names.c_str() + file.nameAt) == 0;
}

Entry NewEntry(const FileRecord& file, uint32_t folder, uint32_t cabinet) {
  Entry entry;
  entry.storedAt = entry.nameAt = file.nameAt;
  ArchiveEntry& info = entry.info;
  info.size = file.record.fileSize;
  info.folderOffset = file.record.folderOffset;
  info.dosDate = file.record.date;
  info.dosTime = file.record.time;
  info.attributes = file.record.attributes;
  info.folder = folder;
  info.firstCabinet = info.lastCabinet = cabinet;
  return entry;
}

size_t FileRecordCount(const Members& members) {
  size_t count = 0;
  for (const Member& member : members)
    count += member.files.size();
  return count;
}

// Folder order, and within a folder the order of the bytes (records of equal offset in the
// order listed), so that extracting the entries one after another moves through each folder
// once. The cabinets list them so as a rule; otherwise a list of indices is sorted, which costs
// 4 bytes an entry where sorting the entries themselves would take a second copy of them.
void SortEntries(std::vector<Entry>& entries) {
  const auto before = [](const Entry& a, const Entry& b) {
    if (a.info.folder != b.info.folder) return a.info.folder < b.info.folder;
    return a.info.folderOffset < b.info.folderOffset;
  };
  if (std::is_sorted(entries.begin(), entries.end(), before)) return;
  std::vector<uint32_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return before(entries[a], entries[b]); });
  // Entry k becomes the one at order[k]: each cycle of the permutation moved round once, a
  // place marked done by pointing at itself.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Entry held = entries[start];
    size_t place = start;
    while (order[place] != start) {
      const size_t from = order[place];
      entries[place] = entries[from];
      order[place] = static_cast<uint32_t>(place);
      place = from;
    }
    entries[place] = held;
    order[place] = static_cast<uint32_t>(place);
  }
}

void BuildEntries(Archive* archive) {
  Members& members = archive->members;
  std::vector<Entry>& entries = archive->entries;
  // At most one entry per record: the list never grows past what is held, nor copies itself.
  entries.reserve(FileRecordCount(members));
  std::vector<size_t> intoNext;  // entries of the previous cabinet that say they run on
  for (size_t c = 0; c < members.size(); ++c) {
    Member& member = members[c];
    if (member.status != ArchiveOk) {
      intoNext.clear();
      continue;
    }
    const bool previousPresent = c > 0 && IsPresent(members, c - 1);
    std::vector<size_t> carried;
    size_t matched = 0;
    for (const FileRecord& file : member.files) {
      const uint16_t index = file.record.folderIndex;
      // The records of files carried on from the previous cabinet come first, in its order.
      if (ContinuesFromPrev(index) && matched < intoNext.size() &&
          SameFile(archive->names, entries[intoNext[matched]], file)) {
        const size_t known = intoNext[matched++];
        entries[known].info.lastCabinet = static_cast<uint32_t>(c);
        entries[known].info.flags = (entries[known].info.flags & ~ArchiveEntryIntoNext) |
                                    (ContinuesToNext(index) ? ArchiveEntryIntoNext : 0);
        if (ContinuesToNext(index)) carried.push_back(known);
        continue;
      }
      const size_t local = LocalFolder(member, index);
      Entry entry =
          NewEntry(file, local < member.folders.size() ? member.setFolderOf[local] : NoFolder,
                   static_cast<uint32_t>(c));
      entry.info.flags = (ContinuesFromPrev(index) ? ArchiveEntryFromPrev : 0) |
                         (ContinuesToNext(index) ? ArchiveEntryIntoNext : 0);
      if (ContinuesFromPrev(index) && !previousPresent && c > 0)
        entry.info.firstCabinet = static_cast<uint32_t>(c - 1);
      entry.info.recordPosition = static_cast<uint32_t>(entries.size());
      if (ContinuesToNext(index)) carried.push_back(entries.size());
      entries.push_back(entry);
    }
    intoNext = std::move(carried);
  }
  // The records are in the entries now; the cabinets' lists are not needed again.
  for (Member& member : members)
    std::vector<FileRecord>().swap(member.files);
  SortEntries(entries);
}

// Marks every entry whose bytes overlap those of an earlier entry of its folder (entries are in
// folder and offset order, so the earlier entry reaching furthest is the one to compare with).
void MarkOverlaps(std::vector<Entry>& entries) {
  uint32_t folder = NoFolder;
  uint64_t reach = 0;  // the end of the furthest-reaching entry of the folder so far
  uint32_t reacher = NoEntry;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    const ArchiveEntry& info = entry.info;
    if (info.folder == NoFolder || info.size == 0) continue;
    if (info.folder != folder) {
      folder = info.folder;
      reach = 0;
      reacher = NoEntry;
    }
    const uint64_t end = uint64_t{info.folderOffset} + info.size;
    if (reacher != NoEntry && info.folderOffset < reach) entry.overlapped = reacher;
    if (end > reach) {
      reach = end;
      reacher = static_cast<uint32_t>(i);
    }
  }
}

void PublishCabinets(Archive* archive) {
  for (Member& member : archive->members) {
    ArchiveCabinet& info = member.info;
    info.path = member.path.c_str();
    info.fileName = member.fileName.c_str();
    info.status = member.status;
    info.setId = member.header.setId;
    info.index = member.header.cabinetIndex;
    info.prevCabinet = member.prevCabinet.c_str();
    info.prevDisk = member.prevDisk.c_str();
    info.nextCabinet = member.nextCabinet.c_str();
    info.nextDisk = member.nextDisk.c_str();
    info.headerReserve = member.headerReserve;
    info.folderReserve = member.folderReserve;
    info.dataReserve = member.dataReserve;
    info.folderCount = member.header.folderCount;
    info.fileCount = member.header.fileCount;
    info.cabinetSize = member.header.cabinetSize;
    info.systemError = member.systemError;
  }
}

// Gives every entry its UTF-8 name (kept once when it reads as stored), then, the names being
// complete, points the published records into them.
void PublishEntries(Archive* archive) {
  NamePool& names = archive->names;
  for (Entry& entry : archive->entries) {
    const char* stored = names.c_str() + entry.storedAt;
    const std::string name = NameAsUtf8(stored, (entry.info.attributes & ArchiveNameIsUtf8) != 0);
    if (name != stored) entry.nameAt = AddName(&names, name.c_str());
  }
  for (Entry& entry : archive->entries) {
    ArchiveEntry& info = entry.info;
    info.storedName = names.c_str() + entry.storedAt;
    info.name = names.c_str() + entry.nameAt;
    os::FileTime time{};
    info.hasTime = os::DosDateTimeToFileTime(info.dosDate, info.dosTime, &time) ? 1 : 0;
    info.time = info.hasTime != 0 ? time.seconds : 0;
    info.method =
        info.folder == NoFolder ? ArchiveUnknownMethod : archive->folders[info.folder].info.method;
  }
}

}  // namespace

void BuildCatalog(Archive* archive) {
  BuildFolders(archive);
  BuildEntries(archive);
  MarkOverlaps(archive->entries);
  PublishCabinets(archive);
  PublishEntries(archive);
}

}  // namespace quillo::archive
