/*
 * Prints what an opened set holds, either the entries a caller selected or a description of its
 * cabinets and folders. Both entry points choose the form from the options: JSON goes through a
 * JsonWriter, text goes line by line through the report. Names in the text tables pass through
 * Printable, while JSON carries stored bytes converted to UTF-8. The loops over selected entries
 * stop once a write to standard output has failed.
 */
#include "quillo-cab/listing.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "os/terminal.h"
#include "quillo-cab/archive_text.h"
#include "quillo-cab/json_output.h"
#include "quillo-cab/printable.h"
#include "quillo-cab/verbose_listing.h"

namespace quillo::cabtool {
namespace {

// A cabinet that was read gives null, so a reader of the JSON can test "error" without knowing the
// texts.
Json NullableText(ArchiveResult status) {
  return status == ArchiveOk ? Json(nullptr) : Json(ArchiveResultText(status));
}

Json AttributesJson(uint16_t attributes) {
  return Json{{"readOnly", (attributes & ArchiveReadOnly) != 0},
              {"hidden", (attributes & ArchiveHidden) != 0},
              {"system", (attributes & ArchiveSystem) != 0},
              {"archive", (attributes & ArchiveArchiveBit) != 0},
              {"runAfterExtract", (attributes & ArchiveRunAfterExtract) != 0},
              {"nameIsUtf8", (attributes & ArchiveNameIsUtf8) != 0}};
}

// An unread cabinet keeps the same four keys, with null for the set id and index instead of
// whatever the fields hold.
Json CabinetOfListingJson(const ArchiveCabinet* cabinet) {
  const bool read = cabinet->status == ArchiveOk;
  return Json{{"path", cabinet->path},
              {"setId", read ? Json(cabinet->setId) : Json(nullptr)},
              {"index", read ? Json(cabinet->index) : Json(nullptr)},
              {"error", NullableText(cabinet->status)}};
}

Json EntryJson(const Archive* archive, const ArchiveEntry* entry) {
  // Decides how the stored bytes are read: without the flag, a byte 0xE9 comes out as U+00E9.
  const bool utf8 = (entry->attributes & ArchiveNameIsUtf8) != 0;
  return Json{{"name", entry->name},
              {"storedName", StoredBytesAsUtf8(entry->storedName, utf8)},
              {"size", entry->size},
              {"time", entry->hasTime ? Json(UtcTimeText(entry->time, true)) : Json(nullptr)},
              {"attributes", AttributesJson(entry->attributes)},
              {"folder", entry->folder},
              {"method", MethodName(entry->method)},
              {"cabinet", CabinetLabel(archive, entry->firstCabinet, "")}};
}

void ListAsJson(const Archive* archive, const std::vector<size_t>& selected, Report* report) {
  JsonWriter document(report);
  document.BeginArray("cabinets");
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i)
    document.Element(CabinetOfListingJson(ArchiveCabinetInfo(archive, i)));
  document.EndArray();
  document.BeginArray("files");
  for (const size_t index : selected) {
    // Leaves the loop, not the method, so the array and the object are still closed in order.
    if (!document.Element(EntryJson(archive, ArchiveEntryInfo(archive, index)))) break;
  }
  document.EndArray();
  document.End();
}

Json CabinetOfSetJson(const Archive* archive, size_t index) {
  const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, index);
  // Unlike in the listing, an unread cabinet has three keys here: setId, reserve and the rest are
  // absent, not null.
  if (cabinet->status != ArchiveOk) {
    return Json{{"path", cabinet->path},
                {"name", CabinetLabel(archive, static_cast<int64_t>(index), "")},
                {"error", NullableText(cabinet->status)}};
  }
  return Json{{"path", cabinet->path},
              {"name", cabinet->fileName},
              {"error", nullptr},
              {"setId", cabinet->setId},
              {"index", cabinet->index},
              {"prevCabinet", StoredBytesAsUtf8(cabinet->prevCabinet, false)},
              {"prevDisk", StoredBytesAsUtf8(cabinet->prevDisk, false)},
              {"nextCabinet", StoredBytesAsUtf8(cabinet->nextCabinet, false)},
              {"nextDisk", StoredBytesAsUtf8(cabinet->nextDisk, false)},
              {"reserve", Json{{"header", cabinet->headerReserve},
                               {"folder", cabinet->folderReserve},
                               {"data", cabinet->dataReserve}}},
              {"folders", cabinet->folderCount},
              {"files", cabinet->fileCount},
              {"size", cabinet->cabinetSize}};
}

// `filesOfFolder` needs one count for each folder, in the order of ArchiveFolderInfo, as
// DescribeSet builds it; it is indexed without a check.
void DescribeAsJson(const Archive* archive, const std::vector<size_t>& filesOfFolder,
                    Report* report) {
  JsonWriter document(report);
  document.BeginArray("cabinets");
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i) {
    if (!document.Element(CabinetOfSetJson(archive, i))) break;
  }
  document.EndArray();
  document.BeginArray("folders");
  for (size_t i = 0; i < ArchiveFolderCount(archive); ++i) {
    const ArchiveFolder* folder = ArchiveFolderInfo(archive, i);
    const bool written = document.Element(Json{{"method", MethodName(folder->method)},
                                               {"typeWord", folder->typeWord},
                                               {"blocks", folder->blockCount},
                                               {"firstCabinet", folder->firstCabinet},
                                               {"lastCabinet", folder->lastCabinet},
                                               {"files", filesOfFolder[i]}});
    if (!written) break;
  }
  document.EndArray();
  document.Member("files", ArchiveEntryCount(archive));
  document.End();
}

// --stored-names: each name as quillo takes it, with `\` and the bytes as stored. Into a pipe
// or a file the bytes go unchanged; on a terminal, a control byte (below 0x20, 0x7F, or 0x80 to
// 0x9F, which some terminals take as controls) is shown as \xNN, as `ls` shows such names, so
// that a name cannot act on the terminal.
void ListStoredNames(const Archive* archive, const std::vector<size_t>& selected, Report* report) {
  const bool terminal = os::IsTerminal(STDOUT_FILENO);
  for (const size_t index : selected) {
    std::string name = ArchiveEntryInfo(archive, index)->storedName;
    if (terminal) name = ControlBytesEscaped(name);
    if (!report->Output(name)) return;  // standard output has failed
  }
}

}  // namespace

void ListEntries(Archive* archive, const std::vector<size_t>& selected, const ToolOptions& options,
                 Report* report) {
  // ParseOptions refuses --json together with --stored-names, so for a parsed command line the
  // order of these two tests decides nothing.
  if (options.json) {
    ListAsJson(archive, selected, report);
    return;
  }
  if (options.storedNames) {
    ListStoredNames(archive, selected, report);
    return;
  }

  // -v: the set and its folders first, and each file's method and folder.
  const bool verbose = options.verbosity == Verbosity::Verbose;
  // A false answer ends the listing before its heading.
  if (verbose && !ListSetAndFolders(archive, selected, report)) return;
  // Quiet drops the heading, the rules, the total and the note on an incomplete set; the rows
  // stay.
  const bool decorated = report->verbosity() != Verbosity::Quiet;
  // The totals line takes its padding from the length of this string, so a changed column has to
  // be changed in the heading, here and in the functions that build the rows.
  const std::string rule = verbose ? "----------  -------------------  ----  -------  ------  ----"
                                   : "----------  -------------------  ----  ----";
  if (decorated) {
    report->Output(verbose ? "      Size  Last write (UTC)     Attr   Method  Folder  Name"
                           : "      Size  Last write (UTC)     Attr  Name");
    report->Output(rule);
  }
  uint64_t total = 0;
  for (const size_t index : selected) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, index);
    total += entry->size;
    const std::string columns =
        verbose ? EntryColumns(entry) + "  " + MethodAndFolderColumns(entry) : EntryColumns(entry);
    // Returning here also skips the total, which would cover just a part of the selection.
    if (!report->Output(columns + "  " + Printable(entry->name))) return;
  }
  if (decorated) {
    report->Output(rule);
    // 14 is the 10 characters of the total plus the 4 dashes under Name, so the file count starts
    // where the names do. The plain rule has 43 characters: 10 and 29 spaces put the count at
    // offset 39. The verbose one has 60: 10 and 46 spaces put it at offset 56.
    report->Output(RightAligned(std::to_string(total), 10) + std::string(rule.size() - 14, ' ') +
                   CountText(selected.size(), "file"));
    const std::string incomplete = IncompleteSetText(archive);
    if (!incomplete.empty()) report->Output(incomplete);
  }
}

void DescribeSet(const Archive* archive, const ToolOptions& options, Report* report) {
  const size_t cabinetCount = ArchiveCabinetCount(archive);
  const size_t folderCount = ArchiveFolderCount(archive);
  const size_t entryCount = ArchiveEntryCount(archive);
  // Counted before the form is chosen, since the JSON and the text both show it.
  std::vector<size_t> filesOfFolder(folderCount, 0);
  for (size_t i = 0; i < entryCount; ++i) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, i);
    // An entry whose folder number is out of range is left out instead of being counted past the
    // end of the vector, so the folders' counts can add up to less than the total printed last.
    if (entry->folder < folderCount) ++filesOfFolder[entry->folder];
  }
  if (options.json) {
    DescribeAsJson(archive, filesOfFolder, report);
    return;
  }
  for (size_t i = 0; i < cabinetCount; ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, i);
    const std::string heading = "cabinet " + std::to_string(i) + ": ";
    // One line with the cause stands for the whole cabinet. It still takes its number, so the
    // numbers of the cabinets after it do not shift.
    if (cabinet->status != ArchiveOk) {
      report->Output(heading + Printable(CabinetLabel(archive, static_cast<int64_t>(i), "")) +
                     ": " + Printable(UnreadMemberText(archive, i)));
      continue;
    }
    char setId[8];
    // A set id of 42 prints as 0x002A. These six characters and the NUL fit the eight bytes, and
    // snprintf cuts whatever would not.
    std::snprintf(setId, sizeof setId, "0x%04X", cabinet->setId);
    // An empty name means no neighbour on that side, and the disk label is then not shown even if
    // there is one. Both are read as ISO-8859-1, so a byte from 0x80 up becomes valid UTF-8 before
    // Printable sees it.
    auto neighbour = [](const char* name, const char* disk) {
      if (name[0] == '\0') return std::string("(none)");
      return Printable(StoredBytesAsUtf8(name, false)) + " (disk \"" +
             Printable(StoredBytesAsUtf8(disk, false)) + "\")";
    };
    report->Output(heading + Printable(cabinet->fileName));
    report->Output("  path: " + Printable(cabinet->path));
    report->Output("  set " + std::string(setId) + ", index " + std::to_string(cabinet->index) +
                   ", " + CountText(cabinet->folderCount, "folder") + ", " +
                   CountText(cabinet->fileCount, "file") + ", " +
                   std::to_string(cabinet->cabinetSize) + " bytes");
    report->Output("  previous: " + neighbour(cabinet->prevCabinet, cabinet->prevDisk));
    report->Output("  next: " + neighbour(cabinet->nextCabinet, cabinet->nextDisk));
    report->Output("  reserve: header " + std::to_string(cabinet->headerReserve) + ", folder " +
                   std::to_string(cabinet->folderReserve) + ", data " +
                   std::to_string(cabinet->dataReserve));
  }
  // Folders have a list of their own after the cabinets, because one folder can run through
  // several of them, as in "cabinets 0 to 1".
  for (size_t i = 0; i < folderCount; ++i) {
    const ArchiveFolder* folder = ArchiveFolderInfo(archive, i);
    report->Output("folder " + std::to_string(i) + ": " + MethodName(folder->method) + ", " +
                   CountText(folder->blockCount, "block") + ", cabinets " +
                   std::to_string(folder->firstCabinet) + " to " +
                   std::to_string(folder->lastCabinet) + ", " +
                   CountText(filesOfFolder[i], "file"));
  }
  // The archive's own count of entries, so one left out of the folder counts above is still
  // included.
  report->Output(CountText(entryCount, "file") + " in " + CountText(folderCount, "folder") +
                 " and " + CountText(cabinetCount, "cabinet"));
}

}  // namespace quillo::cabtool
