#include "archive/catalog.h"

#include <algorithm>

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

bool IsPresent(const std::vector<Member>& members, size_t index) {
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
int32_t MissingNeighbour(const std::vector<Member>& members, size_t index, bool before) {
  if (before) return index > 0 ? static_cast<int32_t>(index - 1) : NoPlace;
  return index + 1 < members.size() ? static_cast<int32_t>(index + 1) : NoPlace;
}

void BuildFolders(Archive* archive) {
  std::vector<Member>& members = archive->members;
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

bool SameFile(const Entry& entry, const FileRecord& file) {
  return entry.storedName == file.name && entry.record.fileSize == file.record.fileSize &&
         entry.record.folderOffset == file.record.folderOffset;
}

void BuildEntries(Archive* archive) {
  const std::vector<Member>& members = archive->members;
  std::vector<size_t> intoNext;  // entries of the previous cabinet that say they run on
  for (size_t c = 0; c < members.size(); ++c) {
    const Member& member = members[c];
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
          SameFile(archive->entries[intoNext[matched]], file)) {
        const size_t known = intoNext[matched++];
        archive->entries[known].lastCabinet = static_cast<uint32_t>(c);
        archive->entries[known].flags = (archive->entries[known].flags & ~ArchiveEntryIntoNext) |
                                        (ContinuesToNext(index) ? ArchiveEntryIntoNext : 0);
        if (ContinuesToNext(index)) carried.push_back(known);
        continue;
      }
      const size_t folderCount = member.folders.size();
      const size_t local = LocalFolder(member, index);
      Entry entry;
      entry.storedName = file.name;
      entry.record = file.record;
      entry.folder = local < folderCount ? member.setFolderOf[local] : NoFolder;
      entry.firstCabinet = entry.lastCabinet = static_cast<uint32_t>(c);
      entry.flags = (ContinuesFromPrev(index) ? ArchiveEntryFromPrev : 0) |
                    (ContinuesToNext(index) ? ArchiveEntryIntoNext : 0);
      if (ContinuesFromPrev(index) && !previousPresent && c > 0)
        entry.firstCabinet = static_cast<uint32_t>(c - 1);
      entry.recordPosition = static_cast<uint32_t>(archive->entries.size());
      if (ContinuesToNext(index)) carried.push_back(archive->entries.size());
      archive->entries.push_back(std::move(entry));
    }
    intoNext = std::move(carried);
  }
  // Folder order, and within a folder the order of the bytes, so that extracting the entries
  // one after another moves through each folder once.
  std::stable_sort(archive->entries.begin(), archive->entries.end(),
                   [](const Entry& a, const Entry& b) {
                     if (a.folder != b.folder) return a.folder < b.folder;
                     return a.record.folderOffset < b.record.folderOffset;
                   });
}

// Marks every entry whose bytes overlap those of an earlier entry of its folder (entries are in
// folder and offset order, so the earlier entry reaching furthest is the one to compare with).
void MarkOverlaps(std::vector<Entry>& entries) {
  uint32_t folder = NoFolder;
  uint64_t reach = 0;  // the end of the furthest-reaching entry of the folder so far
  uint32_t reacher = NoEntry;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (entry.folder == NoFolder || entry.record.fileSize == 0) continue;
    if (entry.folder != folder) {
      folder = entry.folder;
      reach = 0;
      reacher = NoEntry;
    }
    const uint64_t end = uint64_t{entry.record.folderOffset} + entry.record.fileSize;
    if (reacher != NoEntry && entry.record.folderOffset < reach) entry.overlapped = reacher;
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

void PublishEntries(Archive* archive) {
  for (Entry& entry : archive->entries) {
    entry.name = NameAsUtf8(entry.storedName, (entry.record.attributes & ArchiveNameIsUtf8) != 0);
    ArchiveEntry& info = entry.info;
    info.storedName = entry.storedName.c_str();
    info.name = entry.name.c_str();
    info.size = entry.record.fileSize;
    os::FileTime time{};
    info.hasTime = os::DosDateTimeToFileTime(entry.record.date, entry.record.time, &time) ? 1 : 0;
    info.time = info.hasTime != 0 ? time.seconds : 0;
    info.dosDate = entry.record.date;
    info.dosTime = entry.record.time;
    info.attributes = entry.record.attributes;
    info.folder = entry.folder;
    info.folderOffset = entry.record.folderOffset;
    info.method = entry.folder == NoFolder ? ArchiveUnknownMethod
                                           : archive->folders[entry.folder].info.method;
    info.firstCabinet = entry.firstCabinet;
    info.lastCabinet = entry.lastCabinet;
    info.recordPosition = entry.recordPosition;
    info.flags = entry.flags;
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
