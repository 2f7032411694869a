/*
 * Turns an archive's facts and its last failure into the words and columns that quillo-cab prints.
 * The functions query the archive and keep no state of their own. FailureCause and FailureCabinet
 * both read the archive's last error, so they belong right after the failure they describe.
 * CabinetLabel supplies the cabinet names for FailureCabinet and IncompleteSetText, and
 * UtcTimeText the time column for EntryColumns.
 */
#include "quillo-cab/archive_text.h"

#include <cstdio>
#include <cstring>

#include "quillo-cab/printable.h"

#include "cabinet/methods.h"

namespace quillo::cabtool {
namespace {

// Days since 1970-01-01 to a civil date in the proleptic Gregorian calendar (the era
// arithmetic of H. Hinnant's chrono date algorithms).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its counted year. Day 0
  // becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that year, shifted month
  // 10, which comes out as 1 January 1970.
  days += 719468;
  // Division truncates towards zero, so a negative count is first lowered by 146096 to round down:
  // -1 gives era -1 and day 146096 of it, not a negative day.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, so 10 and 11 are January and February, and the year takes one
  // more for them.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

constexpr int64_t SecondsPerDay = 86400;

}  // namespace

const char* MethodName(ArchiveMethod method) {
  // An ArchiveMethod is its method's number in the table of methods.
  const CompressionMethod* row = nullptr;
  // The range is checked before the cast, as a number past 16 bits would wrap round to another
  // method's.
  if (method >= 0 && method < ArchiveUnknownMethod) row = FindMethod(static_cast<uint16_t>(method));
  return row != nullptr ? row->name : "unknown";
}

std::string CabinetLabel(const Archive* archive, int64_t index, const std::string& fallback) {
  const size_t count = ArchiveCabinetCount(archive);
  if (index < 0 || static_cast<size_t>(index) >= count) return fallback;
  const size_t at = static_cast<size_t>(index);
  const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, at);
  if (cabinet->fileName != nullptr && cabinet->fileName[0] != '\0') return cabinet->fileName;
  // The earlier neighbour is asked before the later one, and an empty name counts as none. For a
  // nameless member 1 of three, cabinet 0's nextCabinet wins over cabinet 2's prevCabinet.
  if (at > 0) {
    const ArchiveCabinet* before = ArchiveCabinetInfo(archive, at - 1);
    if (before->nextCabinet != nullptr && before->nextCabinet[0] != '\0') {
      return before->nextCabinet;
    }
  }
  if (at + 1 < count) {
    const ArchiveCabinet* after = ArchiveCabinetInfo(archive, at + 1);
    if (after->prevCabinet != nullptr && after->prevCabinet[0] != '\0') {
      return after->prevCabinet;
    }
  }
  return fallback;
}

std::string ResultText(ArchiveResult result, int systemError) {
  std::string text = ArchiveResultText(result);
  if (systemError != 0) text += std::string(" (") + std::strerror(systemError) + ")";
  return text;
}

std::string UnreadMemberText(const Archive* archive, size_t index) {
  const size_t count = ArchiveCabinetCount(archive);
  if (index >= count) return "";
  const ArchiveCabinet* member = ArchiveCabinetInfo(archive, index);
  const char* disk = "";
  // Only a neighbour that was itself read is asked for the disk name. Once the earlier one
  // qualifies, the later is not consulted, even if the earlier one's disk name is empty.
  if (index > 0 && ArchiveCabinetInfo(archive, index - 1)->status == ArchiveOk) {
    disk = ArchiveCabinetInfo(archive, index - 1)->nextDisk;
  } else if (index + 1 < count && ArchiveCabinetInfo(archive, index + 1)->status == ArchiveOk) {
    disk = ArchiveCabinetInfo(archive, index + 1)->prevDisk;
  }
  std::string text = std::string(ArchiveResultText(member->status)) + " (looked for " +
                     (member->path != nullptr ? member->path : "");
  if (disk != nullptr && disk[0] != '\0') text += std::string(", disk \"") + disk + "\"";
  text += ")";
  if (member->systemError != 0) text += std::string(": ") + std::strerror(member->systemError);
  return text;
}

std::string FailureCause(const Archive* archive) {
  const ArchiveError* error = ArchiveLastError(archive);
  std::string cause = ResultText(error->result, error->systemError);
  // The folder number can be negative or past the folders listed, so it is checked before
  // ArchiveFolderInfo is asked.
  const bool knownFolder =
      error->folder >= 0 && static_cast<size_t>(error->folder) < ArchiveFolderCount(archive);
  if (error->result == ArchiveUnsupportedMethod && knownFolder) {
    cause += " (";
    cause += MethodName(ArchiveFolderInfo(archive, static_cast<size_t>(error->folder))->method);
    cause += ")";
  }
  if (error->result == ArchiveUnsupportedVersion) {
    char version[32];
    // The second-lowest byte of `detail` goes before the point and the lowest behind it: 0x0103
    // reads as 1.3.
    std::snprintf(version, sizeof version, " %u.%u", (error->detail >> 8) & 0xFF,
                  error->detail & 0xFF);
    cause += version;
  }
  if (error->block >= 0 && error->folder >= 0) {
    cause +=
        " in block " + std::to_string(error->block) + " of folder " + std::to_string(error->folder);
  } else if (error->folder >= 0) {
    cause += " in folder " + std::to_string(error->folder);
  }
  return cause;
}

std::string FailureCabinet(const Archive* archive, size_t entry, const std::string& fallback) {
  const ArchiveError* error = ArchiveLastError(archive);
  if (error->cabinet >= 0) return CabinetLabel(archive, error->cabinet, fallback);
  const ArchiveEntry* info = ArchiveEntryInfo(archive, entry);
  return info != nullptr ? CabinetLabel(archive, info->firstCabinet, fallback) : fallback;
}

std::string UtcTimeText(int64_t seconds, bool iso) {
  int64_t days = seconds / SecondsPerDay;
  int64_t secondOfDay = seconds % SecondsPerDay;
  // The remainder takes the sign of the seconds, so a time before 1970 borrows a day: -1 becomes
  // day -1, second 86399, which is 1969-12-31 23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += SecondsPerDay;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  char text[48];
  std::snprintf(text, sizeof text,
                iso ? "%04lld-%02u-%02uT%02u:%02u:%02uZ" : "%04lld-%02u-%02u %02u:%02u:%02u",
                static_cast<long long>(year), month, day, static_cast<unsigned>(secondOfDay / 3600),
                static_cast<unsigned>(secondOfDay / 60 % 60),
                static_cast<unsigned>(secondOfDay % 60));
  return text;
}

std::string CountText(size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string EntryColumns(const ArchiveEntry* entry) {
  // The dashes are 19 characters, as wide as a time, so the attribute column stays in line.
  const std::string time = entry->hasTime ? UtcTimeText(entry->time, false) : "---------- --------";
  return RightAligned(std::to_string(entry->size), 10) + "  " + time + "  " +
         AttributeLetters(entry->attributes);
}

std::string IncompleteSetText(const Archive* archive) {
  size_t read = 0;
  std::string missing;
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i) {
    if (ArchiveCabinetInfo(archive, i)->status == ArchiveOk) {
      ++read;
    } else {
      // CabinetLabel answers a name as it is recorded, so it passes through Printable before it
      // joins the line.
      missing += (missing.empty() ? "" : ", ") +
                 Printable(CabinetLabel(archive, static_cast<int64_t>(i), "?"));
    }
  }
  if (missing.empty()) return "";
  return "incomplete set: " + CountText(read, "member") + " read, " + missing + " not read";
}

std::string AttributeLetters(uint16_t attributes) {
  std::string letters = "----";
  if ((attributes & ArchiveReadOnly) != 0) letters[0] = 'r';
  if ((attributes & ArchiveHidden) != 0) letters[1] = 'h';
  if ((attributes & ArchiveSystem) != 0) letters[2] = 's';
  if ((attributes & ArchiveArchiveBit) != 0) letters[3] = 'a';
  return letters;
}

}  // namespace quillo::cabtool
