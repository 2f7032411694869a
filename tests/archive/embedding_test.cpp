// What an embedder leans on besides extraction: finding entries by name, the flags of entries
// that are not all there, the system's error number behind a failure, places that name nothing,
// the version of an ArchiveIo, and callbacks that throw.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "tests/archive/memory_io.h"
#include "tests/host/test_files.h"

namespace quillo::test {
namespace {

// One folder over four cabinets: "start" in the first, "across" from the first to the last,
// "end" in the last.
std::vector<SetFolder> SpanningFolders() {
  // The three files come to 151500 bytes, so at up to 32768 bytes a block the folder takes five
  // blocks. Entries are numbered in this order from 0, and the tests below rely on it: 0 lies in
  // the first cabinet, 1 needs all four, 2 lies in the last.
  return {SetFolder{TypeMszip,
                    {},
                    {{"Dir\\Start.TXT", TextBytes(1000, 1)},
                     {"across.bin", RandomBytes(150000, 2)},
                     {"end.txt", TextBytes(500, 3)}}}};
}

std::vector<BuiltCabinet> SpanningSet() {
  SetOptions options;
  options.blocksPerCabinet = 2;
  std::vector<BuiltCabinet> cabinets = BuildSet(SpanningFolders(), options);
  // The flag and missing-member tests name cabinets by number, so a change in how the set is split
  // should show here first. It is an EXPECT because ASSERT needs a function that returns void.
  EXPECT_EQ(cabinets.size(), 4u);
  return cabinets;
}

struct FindCase {
  const char* test;
  const char* name;
  uint32_t flags;
  ArchiveResult result;
  const char* found;  // the entry's name when found
};

class Find : public ::testing::TestWithParam<FindCase> {};

// Names are compared whole: "Start.TXT" does not find "Dir/Start.TXT", nor does "across" find
// "across.bin". Either separator may be asked for, yet the listed name comes back with a slash.
TEST_P(Find, MatchesWholeNamesWithEitherSeparatorAndCaseOnlyWhenAsked) {
  const FindCase& c = GetParam();
  MemoryIo memory;
  memory.PutSet(SpanningSet());
  ArchivePtr archive = OpenFromMemory(memory, "cabinet1.cab");
  ASSERT_NE(archive, nullptr);
  // The sentinel shows whether the call wrote the index. A failed search must leave it as it was,
  // which the else branch checks.
  size_t index = SIZE_MAX;
  EXPECT_EQ(ArchiveFindEntry(archive.get(), c.name, c.flags, &index), c.result);
  if (c.result == ArchiveOk) {
    ASSERT_LT(index, ArchiveEntryCount(archive.get()));
    EXPECT_STREQ(ArchiveEntryInfo(archive.get(), index)->name, c.found);
  } else {
    EXPECT_EQ(index, SIZE_MAX);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Find,
    ::testing::Values(
        FindCase{"ExactWithSlash", "Dir/Start.TXT", ArchiveFindExact, ArchiveOk, "Dir/Start.TXT"},
        FindCase{"ExactWithBackslash", "Dir\\Start.TXT", ArchiveFindExact, ArchiveOk,
                 "Dir/Start.TXT"},
        FindCase{"OtherCaseIsAnotherName", "dir/start.txt", ArchiveFindExact, ArchiveNoSuchEntry,
                 nullptr},
        FindCase{"OtherCaseWithNoCase", "dir\\START.txt", ArchiveFindNoCase, ArchiveOk,
                 "Dir/Start.TXT"},
        FindCase{"APartIsNoMatch", "Start.TXT", ArchiveFindNoCase, ArchiveNoSuchEntry, nullptr},
        FindCase{"APrefixIsNoMatch", "across", ArchiveFindExact, ArchiveNoSuchEntry, nullptr},
        FindCase{"ALongerNameIsNoMatch", "across.bin.old", ArchiveFindExact, ArchiveNoSuchEntry,
                 nullptr},
        FindCase{"TheEmptyName", "", ArchiveFindNoCase, ArchiveNoSuchEntry, nullptr}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.test); });

TEST(FindArguments, NullArgumentsAreRefused) {
  MemoryIo memory;
  // A set and an open archive stand behind the calls, so each one below has just one bad argument
  // to be refused for.
  memory.PutSet(SpanningSet());
  ArchivePtr archive = OpenFromMemory(memory, "cabinet1.cab");
  size_t index = 0;
  EXPECT_EQ(ArchiveFindEntry(nullptr, "end.txt", 0, &index), ArchiveBadArgument);
  EXPECT_EQ(ArchiveFindEntry(archive.get(), nullptr, 0, &index), ArchiveBadArgument);
  EXPECT_EQ(ArchiveFindEntry(archive.get(), "end.txt", 0, nullptr), ArchiveBadArgument);
}

// The flags of each entry, by name, when the Archive is opened from `member` with `flags`.
std::map<std::string, uint32_t> FlagsOpenedFrom(const std::string& member, uint32_t flags) {
  MemoryIo memory;
  memory.PutSet(SpanningSet());
  ArchivePtr archive = OpenFromMemory(memory, member, flags);
  // Keyed by name, which works because the set's names are distinct; two entries of one name would
  // fold into one here.
  std::map<std::string, uint32_t> found;
  for (size_t i = 0; i < ArchiveEntryCount(archive.get()); ++i)
    found[ArchiveEntryInfo(archive.get(), i)->name] = ArchiveEntryInfo(archive.get(), i)->flags;
  return found;
}

TEST(EntryFlags, MarkTheEntriesAnArchiveHoldsOnlyInPart) {
  using Flags = std::map<std::string, uint32_t>;
  // Opened from the middle with the whole set, every entry is complete, so no flag is set, not
  // even on the one that crosses cabinets.
  EXPECT_EQ(FlagsOpenedFrom("cabinet2.cab", ArchiveWholeSet),
            (Flags{{"Dir/Start.TXT", 0}, {"across.bin", 0}, {"end.txt", 0}}));
  // The first cabinet alone does not list "end.txt" at all, while "across.bin" is listed but
  // marked as running on.
  EXPECT_EQ(FlagsOpenedFrom("cabinet1.cab", ArchiveSingleCabinet),
            (Flags{{"Dir/Start.TXT", 0}, {"across.bin", ArchiveEntryIntoNext}}));
  // In a middle cabinet both ends of "across.bin" are elsewhere, so both flags are set together.
  EXPECT_EQ(FlagsOpenedFrom("cabinet2.cab", ArchiveSingleCabinet),
            (Flags{{"across.bin", ArchiveEntryFromPrev | ArchiveEntryIntoNext}}));
  const std::string last = "cabinet" + std::to_string(SpanningSet().size()) + ".cab";
  EXPECT_EQ(FlagsOpenedFrom(last, ArchiveSingleCabinet),
            (Flags{{"across.bin", ArchiveEntryFromPrev}, {"end.txt", 0}}));
}

TEST(NoPlace, AnErrorsPlacesMayBePassedToTheLookupsUnchecked) {
  MemoryIo memory;
  memory.PutSet(SpanningSet());
  ArchivePtr archive = OpenFromMemory(memory, "cabinet1.cab");
  // The archive has three entries, so 99 is refused before any cabinet or folder is involved, and
  // the error has no place to give.
  ASSERT_EQ(ArchiveTest(archive.get(), 99), ArchiveBadArgument);
  const ArchiveError* error = ArchiveLastError(archive.get());
  EXPECT_EQ(error->cabinet, ArchiveNoPlace);
  EXPECT_EQ(error->folder, ArchiveNoPlace);
  // The cast turns the marker for no place into an index. It has to fall outside every table, so
  // that the lookup answers null and a caller needs no check of its own.
  EXPECT_EQ(ArchiveCabinetInfo(archive.get(), static_cast<size_t>(error->cabinet)), nullptr);
  EXPECT_EQ(ArchiveFolderInfo(archive.get(), static_cast<size_t>(error->folder)), nullptr);
  EXPECT_EQ(ArchiveEntryInfo(archive.get(), static_cast<size_t>(error->block)), nullptr);
  EXPECT_EQ(ArchiveFolderInfo(archive.get(), ArchiveNoFolder), nullptr);
}

TEST(IoVersion, AnythingButTheVersionsKnownIsRefused) {
  MemoryIo memory;
  memory.PutSet(SpanningSet());
  // The two values next to the valid range: 0, as in a zeroed structure, and one above the current
  // version.
  for (const uint32_t version : {0u, ArchiveIoVersion + 1}) {
    ArchiveIo io = *memory.io();
    io.version = version;
    // Starts as a non-null pointer that is never dereferenced, so the null check below proves that
    // the refused call cleared it.
    Archive* archive = reinterpret_cast<Archive*>(&memory);
    EXPECT_EQ(ArchiveOpenIo(&io, "cabinet1.cab", ArchiveWholeSet, &archive), ArchiveBadArgument);
    EXPECT_EQ(archive, nullptr);
  }
  // The version is checked before any callback is used, so neither attempt opened a stream.
  EXPECT_EQ(memory.opens, 0u);
}

int32_t Throwing(void*, const uint8_t*, size_t) {
  throw std::runtime_error("from the sink");
}

TEST(ThrowingCallbacks, PassOutOfTheCallAndTheArchiveStillCloses) {
  MemoryIo memory;
  memory.PutSet(SpanningSet());
  ArchivePtr archive = OpenFromMemory(memory, "cabinet1.cab");
  // Entry 1 has data to deliver, so the sink is called and its exception must reach the caller
  // unchanged.
  EXPECT_THROW(ArchiveExtractToSink(archive.get(), 1, Throwing, nullptr), std::runtime_error);
  // Closed by hand so that the streams can be counted afterwards. The memory must outlive the
  // archive, which reads through it.
  archive.reset();
  EXPECT_EQ(memory.openStreams, 0u);
}

// Real files in a temporary directory, since the error numbers checked here come from the system's
// own calls. Each test opens its own archive after arranging the damage, or before it when the
// damage must come later.
class SystemErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    cabinets = SpanningSet();
    ASSERT_TRUE(WriteToDirectory(cabinets, directory.File("")));
  }
  // Expects success even if a later member is missing: a partial open still gives an archive, with
  // the reason in its last error. The returned pointer owns the archive.
  ArchivePtr Open(const std::string& name) {
    Archive* archive = nullptr;
    EXPECT_EQ(ArchiveOpen(directory.File(name).c_str(), ArchiveWholeSet, &archive), ArchiveOk);
    return ArchivePtr(archive);
  }

  host::TempDirectory directory;
  std::vector<BuiltCabinet> cabinets;
};

TEST_F(SystemErrors, AFailedOpenLeavesErrnoSinceThereIsNoArchive) {
  Archive* archive = nullptr;
  // Cleared first, so that an ENOENT left by an earlier call cannot make the check pass.
  errno = 0;
  EXPECT_EQ(ArchiveOpen(directory.File("absent.cab").c_str(), ArchiveWholeSet, &archive),
            ArchiveNotFound);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(archive, nullptr);
}

TEST_F(SystemErrors, AMissingMemberOfAPartialOpenCarriesIt) {
  ASSERT_EQ(unlink(directory.File("cabinet3.cab").c_str()), 0);
  ArchivePtr archive = Open("cabinet1.cab");
  const ArchiveError* error = ArchiveLastError(archive.get());
  EXPECT_EQ(error->result, ArchiveNotFound);
  // Places count from 0, so the missing "cabinet3.cab" is cabinet 2.
  EXPECT_EQ(error->cabinet, 2);
  EXPECT_EQ(error->systemError, ENOENT);
  // The next operation starts afresh.
  ASSERT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
  // Entry 0 lies wholly in the first cabinet and succeeds, which must also clear the number left
  // by the open.
  EXPECT_EQ(ArchiveLastError(archive.get())->systemError, 0);
}

TEST_F(SystemErrors, ACabinetThatVanishesBeforeItsDataIsReadCarriesIt) {
  ArchivePtr archive = Open("cabinet1.cab");
  // Removed only after the open has found the whole set. Entry 1 runs into this cabinet, so the
  // failure comes when its data is needed.
  ASSERT_EQ(unlink(directory.File("cabinet2.cab").c_str()), 0);
  EXPECT_EQ(ArchiveTest(archive.get(), 1), ArchiveNotFound);
  EXPECT_EQ(ArchiveLastError(archive.get())->cabinet, 1);
  EXPECT_EQ(ArchiveLastError(archive.get())->systemError, ENOENT);
}

TEST_F(SystemErrors, WritesThatFailCarryIt) {
  ArchivePtr archive = Open("cabinet1.cab");
  // On Linux this device opens for writing, but every write to it fails with ENOSPC.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(ArchiveExtractToFd(archive.get(), 0, full), ArchiveWriteFailed);
  EXPECT_EQ(ArchiveLastError(archive.get())->systemError, ENOSPC);
  close(full);
  // The parent directory does not exist, so creating the file fails with ENOENT. The result is
  // still a write failure; only the system's number tells the two cases apart.
  const std::string nowhere = directory.File("no-such-directory/out.txt");
  EXPECT_EQ(ArchiveExtractToPath(archive.get(), 0, nowhere.c_str()), ArchiveWriteFailed);
  EXPECT_EQ(ArchiveLastError(archive.get())->systemError, ENOENT);
}

TEST_F(SystemErrors, ThroughACallersIoThereIsNone) {
  MemoryIo memory;
  memory.PutSet(cabinets);
  // The same gap as on disk above, but reached through callbacks: the result is the same, and no
  // system number goes with it.
  memory.Remove("cabinet3.cab");
  ArchivePtr archive = OpenFromMemory(memory, "cabinet1.cab");
  EXPECT_EQ(ArchiveLastError(archive.get())->result, ArchiveNotFound);
  EXPECT_EQ(ArchiveLastError(archive.get())->systemError, 0);
}

}  // namespace
}  // namespace quillo::test
