#include "quillo-cab/decoding.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quillo-cab/archive_text.h"
#include "quillo-cab/extraction_target.h"
#include "quillo-cab/json_output.h"
#include "quillo-cab/printable.h"
#include "quillo-cab/progress.h"
#include "quillo-cab/safe_path.h"
#include "os/identity.h"
#include "os/terminal.h"
#include "os/tree.h"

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

uint64_t TotalSize(const Archive* archive, const std::vector<size_t>& selected) {
  uint64_t total = 0;
  for (const size_t index : selected)
    total += ArchiveEntryInfo(archive, index)->size;
  return total;
}

bool ShowsProgress(const ToolOptions& options) {
  return options.verbosity != Verbosity::Quiet && !options.json && os::IsTerminal(STDERR_FILENO);
}

// Decodes one entry into `destination`. The cause of a failure, or empty.
std::string Decode(Archive* archive, size_t index, Destination* destination, std::string* cabinet,
                   const std::string& fallbackCabinet) {
  const ArchiveResult result = ArchiveExtractToSink(archive, index, Deliver, destination);
  if (result == ArchiveOk) return "";
  *cabinet = FailureCabinet(archive, index, fallbackCabinet);
  if (result == ArchiveAborted && !destination->writeError.empty()) return destination->writeError;
  return FailureCause(archive);
}

// The cabinets of the set that were read, each identified once: extracting over any of them,
// under whatever name reaches it, would destroy the input.
std::vector<os::FileIdentity> CabinetIdentities(const Archive* archive) {
  std::vector<os::FileIdentity> identities;
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, i);
    os::FileIdentity identity{};
    if (cabinet->status == ArchiveOk && os::IdentifyFileAtPath(cabinet->path, &identity))
      identities.push_back(identity);
  }
  return identities;
}

// The cabinet an entry starts in, for messages.
std::string EntryCabinet(const Archive* archive, size_t index, const ToolOptions& options) {
  return CabinetLabel(archive, ArchiveEntryInfo(archive, index)->firstCabinet, options.cabinet);
}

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
  target.ProtectCabinets(CabinetIdentities(archive));
  ProgressDisplay progress(ShowsProgress(options), TotalSize(archive, selected));
  report->SetProgress(&progress);
  for (const size_t index : selected) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, index);
    const std::string cabinet = EntryCabinet(archive, index, options);
    const SafePath path = MapToSafePath(entry->name);
    if (path.components.empty()) {
      report->Problem(cabinet, entry->name, "unsafe name, nothing of it is left to extract");
      continue;
    }
    const std::string relative = JoinPath(path.components);
    if (path.dropped) {
      report->Problem(cabinet, entry->name,
                      "unsafe parts of the name dropped, extracting as " + relative);
    }
    if (target.IsCabinet(path.components)) {
      report->Problem(cabinet, entry->name, CabinetInTheWayText);
      continue;
    }
    if (options.keep && target.Exists(path.components)) {
      report->Problem(cabinet, entry->name, "exists, kept");
      continue;
    }
    ExtractionTarget::File file;
    if (!target.Begin(path.components, &file, &error)) {
      report->Problem(cabinet, entry->name, error);
      continue;
    }
    Destination destination;
    destination.progress = &progress;
    destination.file = &file;
    std::string failedCabinet;
    const std::string cause = Decode(archive, index, &destination, &failedCabinet, cabinet);
    if (!cause.empty()) {
      report->Problem(failedCabinet, entry->name, cause);
      continue;  // the temporary file goes with `file`
    }
    if (!file.Commit(entry->hasTime != 0, entry->time, (entry->attributes & ArchiveReadOnly) != 0,
                     options.keep, &error)) {
      report->Problem(cabinet, entry->name, error);
      continue;
    }
    // Standard output gone stops the run, as a reader that went away would have ended it.
    if (options.verbosity == Verbosity::Verbose && !report->Output(Printable(relative))) break;
  }
  progress.Finish();
  report->SetProgress(nullptr);
}

void TestEntries(Archive* archive, const std::vector<size_t>& selected, const ToolOptions& options,
                 Report* report) {
  ProgressDisplay progress(ShowsProgress(options), TotalSize(archive, selected));
  report->SetProgress(&progress);
  const bool lines = !options.json && options.verbosity != Verbosity::Quiet;
  JsonWriter document(report);
  if (options.json) document.BeginArray("files");
  size_t failed = 0;
  for (const size_t index : selected) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, index);
    Destination destination;
    destination.progress = &progress;
    destination.discard = true;
    std::string failedCabinet;
    const std::string cause =
        Decode(archive, index, &destination, &failedCabinet, EntryCabinet(archive, index, options));
    // A failed file is reported once, as a problem; standard output names the files that passed.
    if (!cause.empty()) {
      ++failed;
      report->Problem(failedCabinet, entry->name, cause);
    }
    bool written = !report->OutputFailed();
    if (options.json) {
      written = document.Element(Json{{"name", entry->name},
                                      {"ok", cause.empty()},
                                      {"error", cause.empty() ? Json(nullptr) : Json(cause)}});
    } else if (lines && cause.empty()) {
      written = report->Output(Printable(entry->name) + ": OK");
    }
    if (!written) break;
  }
  progress.Finish();
  report->SetProgress(nullptr);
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
  ProgressDisplay progress(ShowsProgress(options), TotalSize(archive, selected));
  report->SetProgress(&progress);
  for (const size_t index : selected) {
    const ArchiveEntry* entry = ArchiveEntryInfo(archive, index);
    Destination destination;
    destination.progress = &progress;
    std::string failedCabinet;
    const std::string cause =
        Decode(archive, index, &destination, &failedCabinet, EntryCabinet(archive, index, options));
    if (!cause.empty()) {
      report->Problem(failedCabinet, entry->name, cause);
      if (!destination.writeError.empty()) break;  // standard output is gone for every file
      continue;
    }
    if (options.verbosity == Verbosity::Verbose) report->Note(Printable(entry->name));
  }
  progress.Finish();
  report->SetProgress(nullptr);
}

}  // namespace quillo::cabtool
