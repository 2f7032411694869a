/*
 * Builds the head of the verbose listing and the two extra columns of its file lines.
 * ListSetAndFolders prints the set's header, counts the selected entries of each folder, then
 * prints a table row for each folder with a count above zero. The rows hold text padded to fixed
 * widths, which the table's heading has to match.
 */
#include "quillo-cab/verbose_listing.h"

#include <cstdio>
#include <string>

#include "quillo-cab/archive_text.h"
#include "quillo-cab/printable.h"

namespace quillo::cabtool {
namespace {

// "set 0x5151, 3 cabinets: disk1.cab, disk2.cab (not read), disk3.cab".
std::string SetHeader(const Archive* archive) {
  // The id is taken from the last member that was read; when none was, it shows as 0x0000.
  const size_t count = ArchiveCabinetCount(archive);
  uint16_t setId = 0;
  std::string members;
  for (size_t i = 0; i < count; ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, i);
    if (cabinet->status == ArchiveOk) setId = cabinet->setId;
    members +=
        (i == 0 ? "" : ", ") + Printable(CabinetLabel(archive, static_cast<int64_t>(i), "?"));
    if (cabinet->status != ArchiveOk) members += " (not read)";
  }
  // Holds "0x", four digits and the ending zero, 7 bytes in all, as a 16-bit id needs no more than
  // four digits.
  char id[8];
  std::snprintf(id, sizeof id, "0x%04X", setId);
  return "set " + std::string(id) + ", " + CountText(count, "cabinet") + ": " + members;
}

// The part of the decoded bytes that storing saved, "50.7%"; "-" for a folder that decodes to
// nothing.
std::string SavedText(uint64_t stored, uint64_t decoded) {
  if (decoded == 0) return "-";
  char text[16];
  // 4930 bytes stored for 10000 decoded give 50.7%. A folder stored in more bytes than it decodes
  // to gives a negative figure: 110 for 100 is -10.0%.
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * (1.0 - static_cast<double>(stored) / static_cast<double>(decoded)));
  return text;
}

std::string FolderLine(Archive* archive, size_t index, size_t files) {
  const ArchiveFolder* folder = ArchiveFolderInfo(archive, index);
  uint64_t stored = 0;
  uint64_t decoded = 0;
  const bool measured = ArchiveMeasureFolder(archive, index, &stored, &decoded) == ArchiveOk;
  return RightAligned(std::to_string(index), 6) + "  " +
         RightAligned(MethodName(folder->method), 7) + "  " +
         RightAligned(measured ? std::to_string(stored) : "-", 10) + "  " +
         RightAligned(measured ? std::to_string(decoded) : "-", 10) + "  " +
         RightAligned(measured ? SavedText(stored, decoded) : "-", 6) + "  " +
         RightAligned(std::to_string(folder->blockCount), 6) + "  " +
         RightAligned(std::to_string(files), 5);
}

}  // namespace

bool ListSetAndFolders(Archive* archive, const std::vector<size_t>& selected, Report* report) {
  if (!report->Output(SetHeader(archive)) || !report->Output("")) return false;
  // The folders that hold a selected file, each with the number of them.
  std::vector<size_t> selectedOfFolder(ArchiveFolderCount(archive), 0);
  for (const size_t index : selected) {
    const uint32_t folder = ArchiveEntryInfo(archive, index)->folder;
    // An entry whose folder number lies outside the table is not counted, which keeps the index
    // within the vector.
    if (folder < selectedOfFolder.size()) ++selectedOfFolder[folder];
  }
  // The answer is not needed here: once standard output has failed, the next Output answers false
  // too.
  report->Output("Folder   Method      Stored     Decoded   Saved  Blocks  Files");
  for (size_t i = 0; i < selectedOfFolder.size(); ++i) {
    if (selectedOfFolder[i] > 0 && !report->Output(FolderLine(archive, i, selectedOfFolder[i])))
      return false;
  }
  return report->Output("");
}

std::string MethodAndFolderColumns(const ArchiveEntry* entry) {
  const std::string folder =
      entry->folder == ArchiveNoFolder ? std::string("-") : std::to_string(entry->folder);
  return RightAligned(MethodName(entry->method), 7) + "  " + RightAligned(folder, 6);
}

}  // namespace quillo::cabtool
