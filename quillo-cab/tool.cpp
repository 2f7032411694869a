#include "quillo-cab/tool.h"

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "quillo-cab/archive_text.h"
#include "quillo-cab/decoding.h"
#include "quillo-cab/listing.h"
#include "quillo-cab/options.h"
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
    report->Problem(
        CabinetLabel(archive, static_cast<int64_t>(i), given), "",
        std::string("member of the set not read: ") + ArchiveResultText(cabinet->status));
  }
}

}  // namespace

int RunTool(int argc, char** argv) {
  ToolOptions options;
  std::string error;
  switch (ParseOptions(argc, argv, &options, &error)) {
    case ParseOutcome::Help:
      std::fputs(UsageText(), stdout);
      return ExitSuccess;
    case ParseOutcome::Version:
      std::printf("quillo-cab %s\n", Version());
      return ExitSuccess;
    case ParseOutcome::UsageError:
      std::fprintf(stderr, "quillo-cab: %s\nTry 'quillo-cab --help' for more information.\n",
                   error.c_str());
      return ExitNothingRead;
    case ParseOutcome::Run:
      break;
  }
  Report report(options.verbosity);
  if (options.mode == Mode::Info && !options.patterns.empty()) {
    report.Fatal("", "-i describes the whole set and takes no PATTERN");
    return report.ExitStatus();
  }
  OpenArchive archive;
  const ArchiveResult opened = ArchiveOpen(options.cabinet.c_str(), ArchiveWholeSet, archive.out());
  if (opened != ArchiveOk) {
    report.Fatal(options.cabinet, ArchiveResultText(opened));
    return report.ExitStatus();
  }
  ReportMissingMembers(archive.get(), options.cabinet, &report);

  const Selection selection = SelectEntries(archive.get(), options);
  const std::vector<size_t>& selected = selection.entries;
  switch (options.mode) {
    case Mode::List:
      ListEntries(archive.get(), InRecordOrder(archive.get(), selected), options, &report);
      break;
    case Mode::Info:
      DescribeSet(archive.get(), options, &report);
      break;
    case Mode::Test:
      TestEntries(archive.get(), selected, options, &report);
      break;
    case Mode::Pipe:
      PipeEntries(archive.get(), selected, options, &report);
      break;
    case Mode::Extract:
      ExtractEntries(archive.get(), selected, options, &report);
      break;
  }
  for (const std::string& pattern : selection.unmatched)
    report.Problem(options.cabinet, pattern, "no file matches");
  std::fflush(stdout);
  return report.ExitStatus();
}

}  // namespace quillo::cabtool
