#include "writer/finish.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "writer/byte_feed.h"
#include "writer/compression_pool.h"
#include "writer/failure.h"
#include "writer/folder_plan.h"
#include "writer/set_layout.h"

namespace quillo::writer {
namespace {

// Each thread keeps sixteen blocks in flight (some 1 MiB), so the threads are bounded.
constexpr uint32_t MostThreads = 256;

// Blocks are laid out in order, so a worker that the system stops for a while holds up the
// others once they have compressed every block in the ring: sixteen per thread let them run
// on through such a pause on a busy machine, where four left them idle (the same bytes come
// out whatever the depth).
constexpr size_t BlocksInFlightPerThread = 16;

// FNV-1a, 32 bits (offset basis and prime as its authors give them).
class Fnv1a {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
      hash_ = (hash_ ^ bytes[i]) * 16777619u;
  }
  void AddNumber(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
      bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Add(bytes, sizeof bytes);
  }
  uint32_t value() const { return hash_; }

 private:
  uint32_t hash_ = 2166136261u;
};

// The blocks of the folders, made one after another from the files' bytes. Each block is the
// next (up to) 32 KiB of its folder; a folder without data gives one block of size 0.
class BlockMaker {
 public:
  BlockMaker(std::vector<FolderPlan>* folders, ByteFeed* feed) : folders_(folders), feed_(feed) {}

  enum class Made { Block, End, Failed };

  // Fills `job`; `previous` is the job made before it.
  Made Next(BlockJob* job, const BlockJob* previous) {
    while (folder_ < folders_->size()) {
      const FolderPlan& plan = (*folders_)[folder_];
      if (position_ < plan.size || (plan.size == 0 && !begun_)) {
        const uint32_t size =
            static_cast<uint32_t>(std::min<uint64_t>(BlockSize, plan.size - position_));
        if (size != 0 && !feed_->Read(job->input.data(), size)) return Made::Failed;
        job->folder = static_cast<uint32_t>(folder_);
        job->method = plan.method;
        job->start = position_;
        job->size = size;
        job->last = position_ + size == plan.size;
        job->dictionary = position_ == 0 ? nullptr : previous;
        job->outputSize = 0;
        position_ += size;
        begun_ = true;
        return Made::Block;
      }
      ++folder_;
      position_ = 0;
      begun_ = false;
    }
    return Made::End;
  }

  // The folder `folder` now ends at `end`: blocks are made on up to there when they have not
  // reached it yet, else from the start of the folder after it.
  void EndFolderAt(size_t folder, uint64_t end) {
    if (folder_ == folder && position_ <= end) return;
    folder_ = folder + 1;
    position_ = 0;
    begun_ = false;
  }

 private:
  std::vector<FolderPlan>* folders_;
  ByteFeed* feed_;
  size_t folder_ = 0;
  uint64_t position_ = 0;
  bool begun_ = false;
};

uint32_t ThreadCount(const Writer* writer, const std::vector<FolderPlan>& folders) {
  const bool compressed = std::any_of(folders.begin(), folders.end(),
                                      [](const FolderPlan& f) { return f.method == WriterMszip; });
  if (!compressed) return 1;
  uint32_t threads = writer->options.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, MostThreads);
}

// Blocks go through a ring: block n in slot n % size, its dictionary (block n - 1) in the slot
// before. A slot is made again only once the block after its last one has been laid out too, so
// no block in flight loses its dictionary.
class BlockRing {
 public:
  BlockRing(Writer* writer, std::vector<FolderPlan>* folders, SetLayout* layout, uint32_t threads)
      : writer_(writer),
        folders_(folders),
        layout_(layout),
        pool_(threads, writer->options.level),
        feed_(writer),
        maker_(folders, &feed_) {
    slots_.resize(BlocksInFlightPerThread * pool_.threads() + 2);
    for (auto& slot : slots_)
      slot = std::make_unique<BlockJob>();
    for (const Entry& entry : writer->entries)
      total_ += entry.size;
  }

  WriterResult Run() {
    bool inputDone = false;
    for (;;) {
      while (!inputDone && made_ - placed_ + 2 <= slots_.size()) {
        BlockJob* job = Slot(made_);
        const BlockJob* previous = made_ == 0 ? nullptr : Slot(made_ - 1);
        const BlockMaker::Made made = maker_.Next(job, previous);
        if (made == BlockMaker::Made::Failed) return Stop();
        if (made == BlockMaker::Made::End) {
          inputDone = true;
          break;
        }
        pool_.Submit(job);
        ++made_;
      }
      if (placed_ == made_) break;
      BlockJob* job = Slot(placed_);
      pool_.Wait(job);
      if (job->size != 0 && job->outputSize == 0) {
        Fail(writer_, WriterCompressionFailed);
        return Stop();
      }
      const SetLayout::Step step = layout_->Place(*job);
      if (step == SetLayout::Step::Failed) return Stop();
      if (step == SetLayout::Step::EndFolder) {
        EndFolder(layout_->FolderToEnd(), layout_->FolderEnd());
        inputDone = false;
        continue;
      }
      ++placed_;
      done_ += job->size;
      const WriterOptions& options = writer_->options;
      if (options.progress != nullptr &&
          options.progress(options.progressContext, done_, total_) != 0) {
        Fail(writer_, WriterAborted);
        return Stop();
      }
    }
    return layout_->Finish() ? WriterOk : writer_->error.result;
  }

 private:
  BlockJob* Slot(uint64_t number) { return slots_[number % slots_.size()].get(); }

  // Waits for every block in flight, so that none is compressed while its slot is freed.
  WriterResult Stop() {
    for (uint64_t n = placed_; n < made_; ++n)
      pool_.Wait(Slot(n));
    return writer_->error.result;
  }

  // The folder ends at `end`: the blocks made of its bytes up to there stay (the one holding
  // `end` is cut there and compressed again), the bytes after are given back, and the files
  // from there on are laid out in new folders.
  void EndFolder(uint32_t folder, uint64_t end) {
    Stop();
    std::vector<uint8_t> again;
    uint64_t kept = placed_;
    for (uint64_t n = placed_; n < made_; ++n) {
      BlockJob* job = Slot(n);
      if (job->folder == folder && job->start < end) {
        if (job->start + job->size > end) {
          const uint32_t size = static_cast<uint32_t>(end - job->start);
          again.insert(again.end(), job->input.begin() + size, job->input.begin() + job->size);
          job->size = size;
          pool_.Submit(job);
          pool_.Wait(job);
        }
        job->last = job->start + job->size == end;
        kept = n + 1;
        continue;
      }
      again.insert(again.end(), job->input.begin(), job->input.begin() + job->size);
    }
    feed_.GiveBack(again.data(), again.size());
    made_ = kept;

    std::vector<Entry>& entries = writer_->entries;
    size_t first = 0;
    while (first < entries.size() && entries[first].folder < folder)
      ++first;
    while (first < entries.size() && entries[first].folder == folder &&
           entries[first].folderOffset < end)
      ++first;
    const WriterMethod method = (*folders_)[folder].method;
    folders_->resize(folder + 1);
    (*folders_)[folder].size = end;
    PlanFolders(entries, first, method, writer_->options.folderSizeThreshold, folders_);
    maker_.EndFolderAt(folder, end);
  }

  Writer* writer_;
  std::vector<FolderPlan>* folders_;
  SetLayout* layout_;
  CompressionPool pool_;
  ByteFeed feed_;
  BlockMaker maker_;
  std::vector<std::unique_ptr<BlockJob>> slots_;
  uint64_t made_ = 0;
  uint64_t placed_ = 0;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

uint16_t DerivedSetId(const Writer* writer) {
  Fnv1a hash;
  const WriterOptions& options = writer->options;
  for (uint64_t value :
       {static_cast<uint64_t>(options.method), static_cast<uint64_t>(options.level),
        options.folderSizeThreshold, static_cast<uint64_t>(options.maxCabinetSize),
        static_cast<uint64_t>(options.headerReserve), static_cast<uint64_t>(options.folderReserve),
        static_cast<uint64_t>(options.dataReserve)})
    hash.AddNumber(value);
  for (const Entry& entry : writer->entries) {
    hash.Add(entry.name.data(), entry.name.size() + 1);
    hash.AddNumber(entry.size);
    hash.AddNumber((static_cast<uint64_t>(entry.date) << 32) |
                   (static_cast<uint64_t>(entry.time) << 16) | entry.attributes);
    hash.AddNumber(static_cast<uint64_t>(static_cast<int64_t>(entry.newFolderMethod)));
  }
  return static_cast<uint16_t>(hash.value() ^ (hash.value() >> 16));
}

WriterResult MakeCabinets(Writer* writer) {
  std::vector<FolderPlan> folders;
  PlanFolders(writer->entries, 0, writer->options.method, writer->options.folderSizeThreshold,
              &folders);
  const uint16_t setId = writer->options.hasSetId ? writer->options.setId : DerivedSetId(writer);
  SetLayout layout(writer, &folders, setId);
  if (!layout.Start()) return writer->error.result;
  BlockRing ring(writer, &folders, &layout, ThreadCount(writer, folders));
  return ring.Run();
}

}  // namespace quillo::writer
