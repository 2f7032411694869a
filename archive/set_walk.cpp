#include "archive/set_walk.h"

#include <deque>
#include <utility>

#include "archive/cabinet_records.h"
#include "archive/failure.h"
#include "os/path.h"

namespace quillo::archive {
namespace {

enum class Direction { Back, On };

// The system's error number behind a cabinet that could not be opened or read, else 0.
int StreamError(Archive* archive, ArchiveResult status) {
  const int error = TakeIoError(archive);
  return status == ArchiveNotFound || status == ArchiveReadFailed ? error : 0;
}

std::string LastComponent(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !os::IsPathSeparator(path[start - 1]))
    --start;
  return path.substr(start);
}

// The neighbour of `member` on `side` read into `neighbour`; false when the walk ends here,
// with or without a place for a member that could not be read.
bool ReadNeighbour(Archive* archive, const Member& member, Direction side, Member* neighbour,
                   bool* placeTaken) {
  *placeTaken = false;
  const CFHEADER& header = member.header;
  const bool named = side == Direction::Back ? (header.flags & HasPrevCabinet) != 0
                                             : (header.flags & HasNextCabinet) != 0;
  // A first member names no previous cabinet in a sound set, a last one no next; either end
  // of the index range ends the walk too.
  if (!named) return false;
  if (side == Direction::Back ? header.cabinetIndex == 0 : header.cabinetIndex == UINT16_MAX)
    return false;
  const std::string& recorded = side == Direction::Back ? member.prevCabinet : member.nextCabinet;
  const uint16_t expectedIndex = static_cast<uint16_t>(
      side == Direction::Back ? header.cabinetIndex - 1 : header.cabinetIndex + 1);
  *placeTaken = true;
  neighbour->path = archive->directory + recorded;
  neighbour->fileName = recorded;
  uint32_t detail = 0;
  ArchiveResult status = IsPlainCabinetName(recorded.c_str())
                             ? ReadCabinetRecords(&archive->io, neighbour->path.c_str(), neighbour,
                                                  &archive->names, &detail)
                             : ArchiveNotFound;
  if (status == ArchiveOk &&
      (neighbour->header.setId != header.setId || neighbour->header.cabinetIndex != expectedIndex))
    status = ArchiveWrongSet;
  if (status == ArchiveOk) return true;
  // The place of the member that could not be read: what it should have been, nothing more.
  Member missing;
  missing.status = status;
  missing.systemError = StreamError(archive, status);
  missing.path = std::move(neighbour->path);
  missing.fileName = std::move(neighbour->fileName);
  missing.header.setId = header.setId;
  missing.header.cabinetIndex = expectedIndex;
  *neighbour = std::move(missing);
  return false;
}

// Walks from `start`, the member at the end of `members` on `side`, to that end, adding what it
// finds there.
void Walk(Archive* archive, Direction side, Members* members) {
  for (;;) {
    const Member& current = side == Direction::Back ? members->front() : members->back();
    Member neighbour;
    bool placeTaken = false;
    const bool goOn = ReadNeighbour(archive, current, side, &neighbour, &placeTaken);
    if (placeTaken) {
      if (side == Direction::Back) {
        members->push_front(std::move(neighbour));
      } else {
        members->push_back(std::move(neighbour));
      }
    }
    if (!goOn) return;
  }
}

}  // namespace

ArchiveResult WalkSet(Archive* archive, const char* name, uint32_t flags) {
  Member first;
  first.path = name;
  first.fileName = LastComponent(first.path);
  archive->directory = first.path.substr(0, first.path.size() - first.fileName.size());
  uint32_t detail = 0;
  if (const ArchiveResult result =
          ReadCabinetRecords(&archive->io, name, &first, &archive->names, &detail);
      result != ArchiveOk)
    return Fail(archive, result, {}, detail, StreamError(archive, result));

  Members& members = archive->members;
  members.push_back(std::move(first));
  if ((flags & ArchiveSingleCabinet) == 0) {
    Walk(archive, Direction::Back, &members);
    Walk(archive, Direction::On, &members);
  }

  // A walk ends at its first problem, so only the two ends can hold one; walking back comes
  // first.
  if (const Member& front = members.front(); front.status != ArchiveOk) {
    Fail(archive, front.status, {0}, 0, front.systemError);
  } else if (const Member& back = members.back(); back.status != ArchiveOk) {
    Fail(archive, back.status, {static_cast<int32_t>(members.size() - 1)}, 0, back.systemError);
  }
  return ArchiveOk;
}

}  // namespace quillo::archive
