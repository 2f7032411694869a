#include "quillo-cab/tool.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "quillo-cab/archive_text.h"
#include "quillo-cab/creation.h"
#include "quillo-cab/cabinet_path.h"
#include "quillo-cab/decoding.h"
#include "quillo-cab/interruption.h"
#include "quillo-cab/json_output.h"
#include "quillo-cab/listing.h"
#include "quillo-cab/options.h"
#include "quillo-cab/printable.h"
#include "quillo-cab/report.h"
#include "quillo-cab/selection.h"
#include "quillo/version.h"

namespace quillo::cabtool {
namespace {

// Owns an open archive.
class OpenArchive {
 public:
  ~OpenArchive() { ArchiveClose(archive_); }
  Archive** out() { return &archive_; }
  Archive* get() const { return archive_; }

 private:
  Archive* archive_ = nullptr;
};

// Every member of the set that could not be read is a problem of its own.
void ReportMissingMembers(const Archive* archive, const std::string& given, Report* report) {
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, i);
    if (cabinet->status == ArchiveOk) continue;
    report->Problem(CabinetLabel(archive, static_cast<int64_t>(i), given), "",
                    "member of the set not read: " + UnreadMemberText(archive, i));
  }
}

// Nothing could be read: the problem, and for --json a document that says why, so that a
// pipeline reading standard output sees it too.
void CannotRead(const ToolOptions& options, const std::string& cabinet, const std::string& cause,
                Report* report) {
  report->Fatal(cabinet, cause);
  if (options.json)
    PrintJson(Json{{"error", (cabinet.empty() ? "" : cabinet + ": ") + cause}}, report);
}

// The file name of the cabinet given, as every other member is named: the last component of
// its path.
std::string GivenCabinetName(const Archive* archive, const std::string& given) {
  for (size_t i = 0; i < ArchiveCabinetCount(archive); ++i) {
    const ArchiveCabinet* cabinet = ArchiveCabinetInfo(archive, i);
    if (cabinet->status == ArchiveOk && given == cabinet->path) return cabinet->fileName;
  }
  return given;
}

void Run(const ToolOptions& options, Report* report) {
  if (options.mode == Mode::Create) {
    CreateCabinet(options, report);
    return;
  }
  if (options.mode == Mode::Info && !options.patterns.empty()) {
    CannotRead(options, "", "-i describes the whole set and takes no PATTERN", report);
    return;
  }
  OpenArchive archive;
  errno = 0;
  const ArchiveResult opened = ArchiveOpen(options.cabinet.c_str(), ArchiveWholeSet, archive.out());
  if (opened != ArchiveOk) {
    // With no Archive to ask, the system's error number is in errno, taken before a look at
    // the path changes it.
    const int systemError = opened == ArchiveNotFound || opened == ArchiveReadFailed ? errno : 0;
    const std::string kind =
        opened == ArchiveNotFound ? CabinetPathProblem(options.cabinet) : std::string();
    CannotRead(options, options.cabinet, kind.empty() ? ResultText(opened, systemError) : kind,
               report);
    return;
  }
  const std::string cabinetName = GivenCabinetName(archive.get(), options.cabinet);
  ReportMissingMembers(archive.get(), cabinetName, report);

  const Selection selection = SelectEntries(archive.get(), options);
  const std::vector<size_t>& selected = selection.entries;
  switch (options.mode) {
    case Mode::List:
      ListEntries(archive.get(), InRecordOrder(archive.get(), selected), options, report);
      break;
    case Mode::Info:
      DescribeSet(archive.get(), options, report);
      break;
    case Mode::Test:
      TestEntries(archive.get(), selected, options, report);
      break;
    case Mode::Pipe:
      PipeEntries(archive.get(), selected, options, report);
      break;
    case Mode::Extract:
      ExtractEntries(archive.get(), selected, options, report);
      break;
    case Mode::Create:  // made above, without reading a cabinet
      break;
  }
  for (const std::string& pattern : selection.unmatched)
    report->Problem(cabinetName, pattern, "no file matches");
}

}  // namespace

int RunTool(int argc, char** argv) {
  ToolOptions options;
  std::string error;
  switch (ParseOptions(argc, argv, &options, &error)) {
    case ParseOutcome::Help: {
      Report report(Verbosity::Normal);
      report.Write(UsageText());
      return report.Finish();
    }
    case ParseOutcome::Version: {
      Report report(Verbosity::Normal);
      report.Output(std::string("quillo-cab ") + Version());
      return report.Finish();
    }
    case ParseOutcome::UsageError:
      std::fprintf(stderr, "quillo-cab: %s\nTry 'quillo-cab --help' for more information.\n",
                   Printable(error).c_str());
      return ExitNothingRead;
    case ParseOutcome::Run:
      break;
  }
  HandleInterruptions();
  Report report(options.verbosity);
  Run(options, &report);
  return report.Finish();
}

}  // namespace quillo::cabtool
