#include "archive/set_walk.h"

#include <algorithm>
#include <utility>

#include "archive/cabinet_records.h"
#include "archive/failure.h"
#include "os/path.h"

namespace quillo::archive {
namespace {

enum class Direction { Back, On };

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
  missing.path = std::move(neighbour->path);
  missing.fileName = std::move(neighbour->fileName);
  missing.header.setId = header.setId;
  missing.header.cabinetIndex = expectedIndex;
  *neighbour = std::move(missing);
  return false;
}

// Walks from `start` to one end, appending what it finds in walking order.
void Walk(Archive* archive, const Member& start, Direction side, std::vector<Member>* found) {
  const Member* current = &start;
  for (;;) {
    Member neighbour;
    bool placeTaken = false;
    const bool goOn = ReadNeighbour(archive, *current, side, &neighbour, &placeTaken);
    if (placeTaken) found->push_back(std::move(neighbour));
    if (!goOn) return;
    current = &found->back();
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
    return Fail(archive, result, {}, detail);

  std::vector<Member> before;
  std::vector<Member> after;
  if ((flags & ArchiveSingleCabinet) == 0) {
    Walk(archive, first, Direction::Back, &before);
    Walk(archive, first, Direction::On, &after);
  }
  std::reverse(before.begin(), before.end());
  std::vector<Member>& members = archive->members;
  members = std::move(before);
  members.push_back(std::move(first));
  for (Member& member : after)
    members.push_back(std::move(member));

  // A walk ends at its first problem, so only the two ends can hold one; walking back comes
  // first.
  if (members.front().status != ArchiveOk) {
    Fail(archive, members.front().status, {0});
  } else if (members.back().status != ArchiveOk) {
    Fail(archive, members.back().status, {static_cast<int32_t>(members.size() - 1)});
  }
  return ArchiveOk;
}

}  // namespace quillo::archive
