// Laying folders of files out over the cabinets of a set, as a compressor would.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>

#include "tests/support/cabinet_builder.h"
#include "tests/support/memory_files.h"

namespace quillo::test {

namespace {

// One block of a folder before it is assigned to cabinets. `start` lets Describe map a file's
// offset to the block that holds it.
struct PlannedBlock {
  Bytes payload;       // the block's data as stored (MSZIP: "CK" + deflate)
  Bytes uncompressed;  // what it decodes to
  uint32_t start = 0;  // offset of its first byte in the folder's uncompressed data
};

struct PlannedFolder {
  uint16_t compressionType = TypeStored;
  std::vector<PlannedBlock> blocks;
  uint32_t size = 0;  // uncompressed bytes
};

// A piece of a block's payload stored in one cabinet: the whole block, or one part of a split.
struct Part {
  size_t block;
  size_t begin;
  size_t end;
  bool firstOfSplit;
};

struct Segment {
  size_t folder;
  bool continued;  // the folder began in an earlier cabinet
  std::vector<Part> parts;
};

using CabinetPlan = std::vector<Segment>;

// Joins the files' data and cuts the result into blocks, so a block may span several files and a
// file several blocks. A folder with no data gets no blocks.
PlannedFolder PlanFolder(const SetFolder& folder) {
  PlannedFolder planned;
  planned.compressionType = folder.compressionType;
  Bytes joined;
  for (const SetFile& file : folder.files)
    joined.insert(joined.end(), file.data.begin(), file.data.end());
  planned.size = static_cast<uint32_t>(joined.size());
  // Only the low four bits select the method, so other bits in the type do not affect this choice.
  bool mszip = (folder.compressionType & 0x000F) == TypeMszip;
  for (size_t start = 0; start < joined.size(); start += MaxBlockSize) {
    size_t end = std::min<size_t>(joined.size(), start + MaxBlockSize);
    PlannedBlock block;
    block.uncompressed.assign(joined.begin() + static_cast<std::ptrdiff_t>(start),
                              joined.begin() + static_cast<std::ptrdiff_t>(end));
    block.start = static_cast<uint32_t>(start);
    // Each MSZIP block uses the previous block's uncompressed data as its dictionary, so blocks
    // must be planned in order. The conditional yields a temporary copy that the reference keeps
    // alive, so it does not point into planned.blocks.
    const Bytes& dictionary = planned.blocks.empty() ? Bytes() : planned.blocks.back().uncompressed;
    block.payload = mszip ? MszipBlockData(block.uncompressed, dictionary, folder.mszip.level,
                                           folder.mszip.strategy)
                          : block.uncompressed;
    planned.blocks.push_back(std::move(block));
  }
  return planned;
}

std::string DiskName(const SetOptions& options, size_t index) {
  return index < options.diskNames.size() ? options.diskNames[index]
                                          : "disk " + std::to_string(index + 1);
}

// Bytes of the header and optional part of cabinet `index`, assuming it has a next cabinet.
int64_t HeaderOverhead(const SetOptions& options, size_t index) {
  int64_t size = 36;
  if (options.reserves) size += 4 + options.headerReserveSize;
  if (index > 0) {
    size += static_cast<int64_t>(SetCabinetName(options, index - 1).size() +
                                 DiskName(options, index - 1).size() + 2);
  }
  size += static_cast<int64_t>(SetCabinetName(options, index + 1).size() +
                               DiskName(options, index + 1).size() + 2);
  return size;
}

// Packs the blocks of all folders into cabinets. `capacities` holds, per cabinet, the data
// bytes (size budget) or block parts (block budget) it may take; it grows as cabinets are added.
class Packer {
 public:
  Packer(const std::vector<PlannedFolder>& folders, const SetOptions& options,
         std::vector<int64_t>& capacities)
      : folders_(folders), options_(options), capacities_(capacities) {
    // A size limit takes precedence over a block limit; with neither, everything goes into one
    // cabinet.
    bySize_ = options.maxCabinetSize != 0;
    byBlocks_ = !bySize_ && options.blocksPerCabinet != 0;
    blockHeader_ = 8 + (options.reserves ? options.dataReserveSize : 0);
  }

  // While a folder is being placed, the last segment of the last cabinet belongs to it, and Place
  // relies on that.
  std::vector<CabinetPlan> Pack() {
    cabinets_.assign(1, CabinetPlan());
    used_ = 0;
    for (size_t f = 0; f < folders_.size(); ++f) {
      // Moving on before the segment is added avoids an empty folder record in a full cabinet. A
      // folder without blocks needs no room and stays in the current cabinet.
      if (!folders_[f].blocks.empty() && Full() && used_ > 0) StartCabinet(std::nullopt);
      cabinets_.back().push_back(Segment{f, false, {}});
      for (size_t b = 0; b < folders_[f].blocks.size(); ++b)
        PlaceBlock(f, b);
    }
    return cabinets_;
  }

 private:
  // Fills in missing entries only, so capacities that DescribeSet has already cut keep their
  // reduced values in later rounds.
  int64_t Capacity(size_t cabinet) {
    while (capacities_.size() <= cabinet) {
      size_t index = capacities_.size();
      capacities_.push_back(bySize_ ? static_cast<int64_t>(options_.maxCabinetSize) -
                                          HeaderOverhead(options_, index)
                                    : static_cast<int64_t>(options_.blocksPerCabinet));
    }
    return capacities_[cabinet];
  }
  int64_t Room() {
    if (!bySize_ && !byBlocks_) return INT64_MAX;
    return Capacity(cabinets_.size() - 1) - used_;
  }
  // By size, a cabinet counts as full unless a block header and at least one payload byte still
  // fit.
  bool Full() { return bySize_ ? Room() <= blockHeader_ : Room() <= 0; }
  int64_t Cost(size_t payload) const {
    return byBlocks_ ? 1 : blockHeader_ + static_cast<int64_t>(payload);
  }

  void StartCabinet(std::optional<size_t> continuedFolder) {
    cabinets_.emplace_back();
    used_ = 0;
    // Called for its side effect: it gives the new cabinet an entry in capacities_, which
    // DescribeSet indexes by cabinet number.
    Capacity(cabinets_.size() - 1);
    if (continuedFolder) cabinets_.back().push_back(Segment{*continuedFolder, true, {}});
  }

  // Moves on to a new cabinet in the middle of folder `f`: the folder continues there, unless
  // none of its blocks is in the cabinet being left, in which case it starts afresh there.
  void MoveOn(size_t f) {
    // PlaceBlock moves on only when used_ > 0, so dropping the empty segment still leaves another
    // folder's data in the cabinet being left.
    if (cabinets_.back().back().parts.empty()) {
      bool continued = cabinets_.back().back().continued;
      cabinets_.back().pop_back();
      StartCabinet(std::nullopt);
      cabinets_.back().push_back(Segment{f, continued, {}});
    } else {
      StartCabinet(f);
    }
  }

  void Place(size_t b, size_t begin, size_t end, bool firstOfSplit) {
    cabinets_.back().back().parts.push_back(Part{b, begin, end, firstOfSplit});
    used_ += Cost(end - begin);
  }

  // Puts one block in the current cabinet, moves it to the next, or splits it in two. A block is
  // never cut into more than two parts. The used_ > 0 tests let an empty cabinet take a block of
  // any size, since moving on would gain nothing.
  void PlaceBlock(size_t f, size_t b) {
    size_t size = folders_[f].blocks[b].payload.size();
    if (Full() && used_ > 0) MoveOn(f);
    int64_t room = Room();
    if (bySize_ && Cost(size) > room && used_ > 0) {
      if (!options_.splitBlocks) {
        MoveOn(f);
        Place(b, 0, size, false);
        return;
      }
      // Both parts are non-empty: the cabinet is not full, so room exceeds blockHeader_, and the
      // whole block did not fit. With an 8-byte header, room 108 and a payload of 300, the parts
      // hold 100 and 200 bytes.
      size_t first = static_cast<size_t>(room - blockHeader_);
      Place(b, 0, first, true);
      StartCabinet(f);
      Place(b, first, size, false);
      return;
    }
    bool moreInFolder = b + 1 < folders_[f].blocks.size();
    // With a block budget, the last slot takes the first half of a block if the folder goes on.
    // For a budget of 2 and a folder of 3 blocks, cabinet 0 gets block 0 and half of block 1, and
    // cabinet 1 gets the other half and block 2. The size check keeps both halves non-empty.
    if (byBlocks_ && room == 1 && options_.splitBlocks && moreInFolder && size >= 2) {
      Place(b, 0, size / 2, true);
      StartCabinet(f);
      Place(b, size / 2, size, false);
      return;
    }
    Place(b, 0, size, false);
  }

  const std::vector<PlannedFolder>& folders_;
  const SetOptions& options_;
  std::vector<int64_t>& capacities_;
  bool bySize_ = false;
  bool byBlocks_ = false;
  int64_t blockHeader_ = 8;
  std::vector<CabinetPlan> cabinets_;
  int64_t used_ = 0;
};

// The cabinets holding each block of each folder, first and last.
struct CabinetRange {
  size_t first = SIZE_MAX;
  size_t last = 0;
};

// Turns the plan into builders in two passes. The ranges must be complete first, because marking a
// file as continued depends on later cabinets as well as earlier ones.
std::vector<CabinetBuilder> Describe(const std::vector<SetFolder>& input,
                                     const std::vector<PlannedFolder>& folders,
                                     const std::vector<CabinetPlan>& plan,
                                     const SetOptions& options) {
  std::vector<std::vector<CabinetRange>> blockCabinets(folders.size());
  std::vector<CabinetRange> folderCabinets(folders.size());
  for (size_t f = 0; f < folders.size(); ++f)
    blockCabinets[f].resize(folders[f].blocks.size());
  for (size_t c = 0; c < plan.size(); ++c) {
    for (const Segment& segment : plan[c]) {
      CabinetRange& folderRange = folderCabinets[segment.folder];
      folderRange.first = std::min(folderRange.first, c);
      folderRange.last = std::max(folderRange.last, c);
      for (const Part& part : segment.parts) {
        CabinetRange& range = blockCabinets[segment.folder][part.block];
        range.first = std::min(range.first, c);
        range.last = std::max(range.last, c);
      }
    }
  }

  std::vector<CabinetBuilder> cabinets(plan.size());
  for (size_t c = 0; c < plan.size(); ++c) {
    CabinetBuilder& cabinet = cabinets[c];
    cabinet.SetId(options.setId).CabinetIndex(static_cast<uint16_t>(c));
    if (c > 0) cabinet.PrevCabinet(SetCabinetName(options, c - 1), DiskName(options, c - 1));
    if (c + 1 < plan.size()) {
      cabinet.NextCabinet(SetCabinetName(options, c + 1), DiskName(options, c + 1));
    }
    if (options.reserves) {
      Bytes headerReserve(options.headerReserveSize);
      for (size_t i = 0; i < headerReserve.size(); ++i) {
        // A size of 3 gives 0x40, 0x41, 0x42; the cast wraps to 0 after 192 bytes.
        headerReserve[i] = static_cast<uint8_t>(0x40 + i);
      }
      cabinet.EmptyReserve()
          .HeaderReserve(headerReserve)
          .FolderReserveSize(options.folderReserveSize)
          .DataReserveSize(options.dataReserveSize);
    }

    std::vector<FileEntry> continuedFiles;
    std::vector<FileEntry> ownFiles;
    for (size_t s = 0; s < plan[c].size(); ++s) {
      const Segment& segment = plan[c][s];
      const PlannedFolder& planned = folders[segment.folder];
      Folder& folder = cabinet.AddFolder(planned.compressionType);
      for (const Part& part : segment.parts) {
        const PlannedBlock& block = planned.blocks[part.block];
        // The first part of a split is given an uncompressed size of 0; the part that completes
        // the block carries the full size and the decoded bytes.
        DataBlock& written =
            folder.Raw(Bytes(block.payload.begin() + static_cast<std::ptrdiff_t>(part.begin),
                             block.payload.begin() + static_cast<std::ptrdiff_t>(part.end)),
                       part.firstOfSplit ? 0 : static_cast<uint16_t>(block.uncompressed.size()));
        if (!part.firstOfSplit) written.uncompressed = block.uncompressed;
        written.checksum = options.checksums ? Checksum::Correct : Checksum::Zero;
      }

      // Each file is listed in every cabinet holding a part of a block its data touch.
      uint32_t offset = 0;
      for (const SetFile& file : input[segment.folder].files) {
        uint32_t size = static_cast<uint32_t>(file.data.size());
        CabinetRange range;
        const std::vector<PlannedBlock>& blocks = planned.blocks;
        // Finds the last block starting at or before `at`: with starts 0, 100 and 200, offset 150
        // gives block 1. It is called only for offsets inside the folder's data, so a block
        // exists.
        auto blockOf = [&](uint32_t at) {
          size_t index = 0;
          while (index + 1 < blocks.size() && blocks[index + 1].start <= at)
            ++index;
          return index;
        };
        if (size > 0) {
          range.first = blockCabinets[segment.folder][blockOf(offset)].first;
          // Uses the file's last byte, not its end, so a file ending on a block boundary does not
          // claim the next block.
          range.last = blockCabinets[segment.folder][blockOf(offset + size - 1)].last;
        } else if (offset < planned.size) {
          // An empty file gets a single cabinet, so it is listed once and never marked as
          // continued: here the first one holding the block at its offset, or below, at the
          // folder's end, the folder's last.
          range.first = range.last = blockCabinets[segment.folder][blockOf(offset)].first;
        } else {
          range.first = range.last = folderCabinets[segment.folder].last;
        }
        if (range.first <= c && c <= range.last) {
          // Segments are added as folders in plan order, so `s` is the folder's index within this
          // cabinet. For a file spanning cabinets 0 to 2, the index is replaced by 0xFFFE in
          // cabinet 0, 0xFFFF in 1 and 0xFFFD in 2.
          uint16_t folderIndex = static_cast<uint16_t>(s);
          bool fromPrev = range.first < c;
          bool toNext = c < range.last;
          if (fromPrev && toNext) {
            folderIndex = 0xFFFF;
          } else if (fromPrev) {
            folderIndex = 0xFFFD;
          } else if (toNext) {
            folderIndex = 0xFFFE;
          }
          FileEntry entry;
          entry.name = file.name;
          entry.fileSize = size;
          entry.folderOffset = offset;
          entry.folderIndex = folderIndex;
          entry.date = file.date;
          entry.time = file.time;
          entry.attributes = file.attributes;
          (fromPrev ? continuedFiles : ownFiles).push_back(entry);
        }
        // Advances for files not listed here too, because offsets count from the start of the
        // whole folder, not from its part in this cabinet.
        offset += size;
      }
    }
    // Files continued from the previous cabinet come first in the file table.
    for (const FileEntry& entry : continuedFiles)
      cabinet.AddFile(entry);
    for (const FileEntry& entry : ownFiles)
      cabinet.AddFile(entry);
  }
  return cabinets;
}

}  // namespace

// `index` counts from 0 while default names count from 1. Names missing from a short list fall
// back to the default one by one.
std::string SetCabinetName(const SetOptions& options, size_t index) {
  return index < options.cabinetNames.size() ? options.cabinetNames[index]
                                             : "cabinet" + std::to_string(index + 1) + ".cab";
}

std::vector<CabinetBuilder> DescribeSet(const std::vector<SetFolder>& input,
                                        const SetOptions& options) {
  // Compression does not depend on the layout, so it is done once, outside the rounds.
  std::vector<PlannedFolder> folders;
  for (const SetFolder& folder : input)
    folders.push_back(PlanFolder(folder));

  // The capacities start from the header overhead alone; every cabinet that comes out too large
  // has its capacity cut by the excess (its folder and file records) and the set is laid out
  // again, until every cabinet fits or no capacity can shrink any more.
  std::vector<int64_t> capacities;
  // One block header plus one payload byte. A capacity held at or above this never makes an empty
  // cabinet count as full.
  int64_t smallest = 8 + (options.reserves ? options.dataReserveSize : 0) + 1;
  std::vector<CabinetBuilder> cabinets;
  // Capacities only shrink between rounds, and the number of rounds is bounded. The last layout is
  // returned as it stands, even if a cabinet at the smallest capacity is still over the limit.
  for (int round = 0; round < 64; ++round) {
    std::vector<CabinetPlan> plan = Packer(folders, options, capacities).Pack();
    cabinets = Describe(input, folders, plan, options);
    if (options.maxCabinetSize == 0) break;
    bool changed = false;
    for (size_t c = 0; c < cabinets.size(); ++c) {
      int64_t excess = static_cast<int64_t>(cabinets[c].Layout().size) -
                       static_cast<int64_t>(options.maxCabinetSize);
      if (excess > 0 && capacities[c] > smallest) {
        // With a limit of 1000, a cabinet of 1050 bytes and a capacity of 924, the excess of 50
        // leaves 874. The cut stops at `smallest`.
        capacities[c] -= std::min(excess, capacities[c] - smallest);
        changed = true;
      }
    }
    if (!changed) break;
  }
  return cabinets;
}

std::vector<BuiltCabinet> BuildSet(const std::vector<SetFolder>& folders,
                                   const SetOptions& options) {
  std::vector<BuiltCabinet> built;
  std::vector<CabinetBuilder> cabinets = DescribeSet(folders, options);
  for (size_t c = 0; c < cabinets.size(); ++c) {
    built.push_back(BuiltCabinet{SetCabinetName(options, c), cabinets[c].Build()});
  }
  return built;
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The directory must exist, as opening a file does not create it. Stops at the first failure and
// leaves the cabinets already written in place.
bool WriteToDirectory(const std::vector<BuiltCabinet>& cabinets, const std::string& directory) {
  for (const BuiltCabinet& cabinet : cabinets) {
    if (!WriteFile(directory + "/" + cabinet.name, cabinet.bytes)) return false;
  }
  return true;
}

// The prefix is joined to the name as given, with no separator added, unlike in WriteToDirectory.
void PutInMemory(const std::vector<BuiltCabinet>& cabinets, const std::string& prefix) {
  for (const BuiltCabinet& cabinet : cabinets) {
    MemoryFiles::Instance().Put(prefix + cabinet.name, cabinet.bytes);
  }
}

}  // namespace quillo::test
