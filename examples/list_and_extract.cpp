// Lists a cabinet, or the whole set it belongs to, and extracts every file into a directory.
//
//   list_and_extract CABINET [DIRECTORY]
//
// Each file goes to DIRECTORY under its name with every '/' made '_', so that no stored name
// can lead outside DIRECTORY; a file that would land on one of the set's own cabinets is
// reported and skipped (the library refuses it anyway). Exit status 0 when every file was listed
// (and extracted), else 1.
#include <cstdio>
#include <string>

#include <quillo/archive/archive.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s CABINET [DIRECTORY]\n", argv[0]);
    return 2;
  }
  quillo::Archive* archive = nullptr;
  const quillo::ArchiveResult opened =
      quillo::ArchiveOpen(argv[1], quillo::ArchiveWholeSet, &archive);
  if (opened != quillo::ArchiveOk) {
    std::fprintf(stderr, "%s: %s\n", argv[1], quillo::ArchiveResultText(opened));
    return 1;
  }
  int status = 0;
  for (size_t i = 0; i < quillo::ArchiveEntryCount(archive); ++i) {
    const quillo::ArchiveEntry* entry = quillo::ArchiveEntryInfo(archive, i);
    std::printf("%10u  %s\n", entry->size, entry->name);
    if (argc < 3) continue;
    std::string target = std::string(argv[2]) + "/";
    for (const char* c = entry->name; *c != '\0'; ++c)
      target += *c == '/' ? '_' : *c;
    const quillo::ArchiveResult result = quillo::ArchiveExtractToPath(archive, i, target.c_str());
    if (result == quillo::ArchiveOk) continue;
    // The first cause, with the cabinet it arose in (for a target that is one of the set's
    // cabinets, the one it would have overwritten: skipped, the cabinet left as it is).
    const quillo::ArchiveError* error = quillo::ArchiveLastError(archive);
    const quillo::ArchiveCabinet* cabinet = quillo::ArchiveCabinetInfo(archive, error->cabinet);
    const char* cabinetName = cabinet != nullptr ? cabinet->fileName : argv[1];
    if (result == quillo::ArchiveTargetIsMember)
      std::fprintf(stderr, "%s: skipped, it would overwrite the cabinet %s\n", entry->name,
                   cabinetName);
    else
      std::fprintf(stderr, "%s: %s: %s\n", cabinetName, entry->name,
                   quillo::ArchiveResultText(error->result));
    status = 1;
  }
  quillo::ArchiveClose(archive);
  return status;
}
