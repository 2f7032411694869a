#include "quillo-cab/decoding.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "os/identity.h"
#include "os/terminal.h"
#include "os/tree.h"
#include "quillo-cab/archive_text.h"
#include "quillo-cab/decoding_plan.h"
#include "quillo-cab/extraction_target.h"
#include "quillo-cab/json_output.h"
#include "quillo-cab/ordered_output.h"
#include "quillo-cab/printable.h"
#include "quillo-cab/progress.h"
#include "quillo-cab/safe_path.h"
#include "quillo-cab/selection.h"

namespace quillo::cabtool {
namespace {

// Where the bytes of one entry go. A write that fails stops the extraction (the sink answers
// non-zero) and keeps its own cause, which then stands in for the archive's ArchiveAborted.
struct Destination {
  ProgressDisplay* progress = nullptr;
  ExtractionTarget::File* file = nullptr;  // else standard output, or nowhere when `discard`
  bool discard = false;
  std::string writeError;
};

int32_t Deliver(void* context, const uint8_t* data, size_t size) {
  auto* destination = static_cast<Destination*>(context);
  bool written = true;
  if (destination->file != nullptr) {
    written = destination->file->Write(data, size);
  } else if (!destination->discard) {
    written = os::WriteAll(STDOUT_FILENO, data, size);
  }
  if (!written) {
    destination->writeError = std::string("cannot write: ") + std::strerror(errno);
    return 1;
  }
  destination->progress->Advance(size);
  return 0;
}

bool ShowsProgress(const ToolOptions& options) {
  return options.verbosity != Verbosity::Quiet && !options.json && os::IsTerminal(STDERR_FILENO);
}

// The progress display of a run and the work it counts; the plan's steps in decoding order.
class Progress {
 public:
  Progress(Archive* archive, const std::vector<size_t>& selected, const ToolOptions& options,
           Report* report)
      : archive_(archive),
        report_(report),
        plan_(PlanDecoding(archive, selected)),
        display_(ShowsProgress(options), PlannedBytes(archive, plan_),
                 ArchiveCabinetCount(archive)) {
    report_->SetProgress(&display_);
  }
  ~Progress() {
    display_.Finish();
    report_->SetProgress(nullptr);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  size_t steps() const { return plan_.size(); }
  size_t entry(size_t step) const { return plan_[step].entry; }
  ProgressDisplay* display() { return &display_; }

  // Step `step` begins: the display names its file.
  void Begin(size_t step) {
    const ArchiveEntry* info = ArchiveEntryInfo(archive_, plan_[step].entry);
    display_.Working(Printable(info->name), info->firstCabinet);
    stepStart_ = display_.done();
  }

  // Decodes the step's lead before its entry is decoded: the entries passed on the way go
  // nowhere but into the count; what lies between them is counted at once. Their own
  // failures are not reported: the entry that needs the bytes behind one meets it again.
  void PassLead(size_t step) {
    const DecodeStep& plan = plan_[step];
    for (const size_t passing : plan.passing) {
      Destination nowhere;
      nowhere.progress = &display_;
      nowhere.discard = true;
      if (ArchiveExtractToSink(archive_, passing, Deliver, &nowhere) != ArchiveOk) break;
    }
    CountUpTo(stepStart_ + plan.lead);
  }

  // The step is over, done or not: its whole share is counted.
  void End(size_t step) {
    CountUpTo(stepStart_ + plan_[step].lead + ArchiveEntryInfo(archive_, plan_[step].entry)->size);
  }

 private:
  void CountUpTo(uint64_t done) {
    if (done > display_.done()) display_.Advance(done - display_.done());
  }

  Archive* archive_;
  Report* report_;
  std::vector<DecodeStep> plan_;
  ProgressDisplay display_;
  uint64_t stepStart_ = 0;
};

// Decodes one entry into `destination`. The cause of a failure, or empty.
std::string Decode(Archive* archive, size_t index, Destination* destination, std::string* cabinet,
                   const std::string& fallbackCabinet) {
  const ArchiveResult result = ArchiveExtractToSink(archive, index, Deliver, destination);
  if (result == ArchiveOk) return "";
  *cabinet = FailureCabinet(archive, index, fallbackCabinet);
  if (result == ArchiveAborted && !destination->writeError.empty()) return destination->writeError;
  return FailureCause(archive);
}

// The cabinet an entry starts in, for messages.
std::string EntryCabinet(const Archive* archive, size_t index, const ToolOptions& options) {
  return CabinetLabel(archive, ArchiveEntryInfo(archive, index)->firstCabinet, options.cabinet);
}

// Each selected entry's place in record order (ArchiveEntry::recordPosition) among them, for
// the entries in the order given.
std::vector<size_t> RecordSlots(const Archive* archive, const std::vector<size_t>& selected) {
  std::vector<size_t> byRecord(selected.size());
  for (size_t i = 0; i < byRecord.size(); ++i)
    byRecord[i] = i;
  std::sort(byRecord.begin(), byRecord.end(), [&](size_t a, size_t b) {
    return ArchiveEntryInfo(archive, selected[a])->recordPosition <
           ArchiveEntryInfo(archive, selected[b])->recordPosition;
  });
  std::vector<size_t> slots(selected.size());
  for (size_t slot = 0; slot < byRecord.size(); ++slot)
    slots[byRecord[slot]] = slot;
  return slots;
}

// The file of this run at a path: its slot, its entry, and how much the slot had said before
// its file was written (its warnings), which stays should the file be kept out after all.
struct Placed {
  size_t slot;
  size_t entry;
  size_t warnings;
};

// -x: one entry extracted as the files would be in record order, though the entries come in
// decoding order. A path that a file later in record order has taken already is left to it
// (that file would replace this one), unless files are kept (-k, -n): then the earlier one
// takes it back and the later one is the one kept.
class Extraction {
 public:
  Extraction(Archive* archive, const ToolOptions& options, ExtractionTarget* target,
             OrderedOutput* output, Progress* progress)
      : archive_(archive),
        options_(options),
        target_(target),
        output_(output),
        progress_(progress) {}

  // Says what the file said (OrderedOutput::Done) on every way out, while the file being
  // written, if any, still exists: a problem is printed with the temporary file still there, as
  // it would be without reordering, and a signal meanwhile removes it.
  void Extract(size_t step, size_t slot) {
    ExtractionTarget::File file;
    const Saying saying{output_, slot};
    const size_t index = progress_->entry(step);
    const ArchiveEntry* entry = ArchiveEntryInfo(archive_, index);
    const std::string cabinet = EntryCabinet(archive_, index, options_);
    const SafePath path = MapToSafePath(entry->name);
    if (path.components.empty()) {
      output_->Problem(slot, cabinet, entry->name, "unsafe name, nothing of it is left to extract");
      return;
    }
    const std::vector<std::string> components =
        Relocate(path.components, options_.stripComponents, options_.junkPaths);
    if (components.empty()) return;  // no more parts than --strip-components drops
    const std::string relative = JoinPath(components);
    if (path.dropped) {
      output_->Problem(slot, cabinet, entry->name,
                       "unsafe parts of the name dropped, extracting as " + relative);
    }
    if (target_->IsCabinet(components)) {
      output_->Problem(slot, cabinet, entry->name, CabinetInTheWayText);
      return;
    }
    const size_t warnings = output_->Said(slot);
    const auto there = placed_.find(relative);
    const bool laterThere = there != placed_.end() && there->second.slot > slot;
    const bool keeping = options_.existing != Existing::Replace;
    if (keeping && !laterThere && target_->Exists(components)) {
      Kept(slot, cabinet, entry->name);
      return;
    }
    // Without keeping, the later file replaces this one: it is decoded (and so tested) only.
    const bool replacedLater = laterThere && !keeping;
    std::string error;
    if (!replacedLater && !target_->Begin(components, &file, &error)) {
      output_->Problem(slot, cabinet, entry->name, error);
      return;
    }
    Destination destination;
    destination.progress = progress_->display();
    destination.file = replacedLater ? nullptr : &file;
    destination.discard = replacedLater;
    progress_->PassLead(step);
    std::string failedCabinet;
    const std::string cause = Decode(archive_, index, &destination, &failedCabinet, cabinet);
    if (!cause.empty()) {
      output_->Problem(slot, failedCabinet, entry->name, cause);
      return;  // the temporary file goes with `file`
    }
    if (!replacedLater) {
      if (!file.Commit(entry->hasTime != 0, entry->time, (entry->attributes & ArchiveReadOnly) != 0,
                       keeping && !laterThere, &error)) {
        if (error == KeptText) {
          Kept(slot, cabinet, entry->name);
        } else {
          output_->Problem(slot, cabinet, entry->name, error);
        }
        return;
      }
      if (laterThere) {
        const Placed later = there->second;
        output_->Forget(later.slot, later.warnings);
        Kept(later.slot, EntryCabinet(archive_, later.entry, options_),
             ArchiveEntryInfo(archive_, later.entry)->name);
      }
      placed_[relative] = Placed{slot, index, warnings};
    }
    if (options_.verbosity == Verbosity::Verbose) output_->Output(slot, Printable(relative));
  }

 private:
  struct Saying {
    OrderedOutput* output;
    size_t slot;
    ~Saying() { output->Done(slot); }
  };

  void Kept(size_t slot, const std::string& cabinet, const std::string& name) {
    if (options_.existing == Existing::Keep) output_->Problem(slot, cabinet, name, KeptText);
  }

  Archive* archive_;
  const ToolOptions& options_;
  ExtractionTarget* target_;
  OrderedOutput* output_;
  Progress* progress_;
  std::map<std::string, Placed> placed_;  // the files this run has given their names
};

// "all 6 files OK", "1 file OK", "1 of 6 files FAILED".
std::string TestSummary(size_t tested, size_t failed) {
  if (failed > 0) {
    return tested == 1 ? "1 file FAILED"
                       : std::to_string(failed) + " of " + CountText(tested, "file") + " FAILED";
  }
  if (tested == 0) return "no file tested";
  return tested == 1 ? "1 file OK" : "all " + CountText(tested, "file") + " OK";
}

}  // namespace

void ExtractEntries(Archive* archive, const std::vector<size_t>& selected,
                    const ToolOptions& options, Report* report) {
  ExtractionTarget target;
  std::string error;
  if (!target.Open(options.directory, &error)) {
    report->Fatal(options.directory, error);
    return;
  }
  target.ProtectCabinets(CabinetIdentities(archive, true));
  Progress progress(archive, selected, options, report);
  OrderedOutput output(report, selected.size());
  const std::vector<size_t> slots = RecordSlots(archive, selected);
  Extraction extraction(archive, options, &target, &output, &progress);
  for (size_t step = 0; step < progress.steps(); ++step) {
    progress.Begin(step);
    extraction.Extract(step, slots[step]);
    progress.End(step);
    // Standard output gone stops the run, as a reader that went away would have ended it.
    if (report->OutputFailed()) break;
  }
}

void TestEntries(Archive* archive, const std::vector<size_t>& selected, const ToolOptions& options,
                 Report* report) {
  Progress progress(archive, selected, options, report);
  const bool lines = !options.json && options.verbosity != Verbosity::Quiet;
  JsonWriter document(report);
  if (options.json) document.BeginArray("files");
  size_t failed = 0;
  {
    OrderedOutput output(report, selected.size());
    const std::vector<size_t> slots = RecordSlots(archive, selected);
    for (size_t step = 0; step < progress.steps() && !report->OutputFailed(); ++step) {
      const size_t index = progress.entry(step);
      const size_t slot = slots[step];
      const ArchiveEntry* entry = ArchiveEntryInfo(archive, index);
      progress.Begin(step);
      progress.PassLead(step);
      Destination destination;
      destination.progress = progress.display();
      destination.discard = true;
      std::string failedCabinet;
      const std::string cause = Decode(archive, index, &destination, &failedCabinet,
                                       EntryCabinet(archive, index, options));
      progress.End(step);
      // A failed file is reported once, as a problem; standard output names the files that
      // passed.
      if (!cause.empty()) {
        ++failed;
        output.Problem(slot, failedCabinet, entry->name, cause);
      }
      if (options.json) {
        output.Later(slot, [&document,
                            result = Json{{"name", entry->name},
                                          {"ok", cause.empty()},
                                          {"error", cause.empty() ? Json(nullptr) : Json(cause)}}] {
          document.Element(result);
        });
      } else if (lines && cause.empty()) {
        output.Output(slot, Printable(entry->name) + ": OK");
      }
      output.Done(slot);
    }
  }
  if (options.json) {
    document.EndArray();
    document.Member("ok", report->ExitStatus() == ExitSuccess);
    document.End();
  } else if (lines) {
    report->Output(TestSummary(selected.size(), failed));
  }
}

void PipeEntries(Archive* archive, const std::vector<size_t>& selected, const ToolOptions& options,
                 Report* report) {
  Progress progress(archive, selected, options, report);
  for (size_t step = 0; step < progress.steps(); ++step) {
    const size_t index = progress.entry(step);
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, index);
    progress.Begin(step);
    progress.PassLead(step);
    Destination destination;
    destination.progress = progress.display();
    std::string failedCabinet;
    const std::string cause =
        Decode(archive, index, &destination, &failedCabinet, EntryCabinet(archive, index, options));
    progress.End(step);
    if (!cause.empty()) {
      report->Problem(failedCabinet, entry->name, cause);
      if (!destination.writeError.empty()) break;  // standard output is gone for every file
      continue;
    }
    if (options.verbosity == Verbosity::Verbose) report->Note(Printable(entry->name));
  }
}

}  // namespace quillo::cabtool
