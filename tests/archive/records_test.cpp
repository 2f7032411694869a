// What entries say about their records: names in both encodings, times, methods, folders.
#include <gtest/gtest.h>

#include <string>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

// One cabinet of one stored folder holding `file` (given a byte of data unless empty).
ArchivePtr OpenWithFile(MemoryIo& memory, const FileEntry& file, uint16_t type = TypeStored) {
  // The low four bits of type choose the data: proper stored or MSZIP data for 0 and 1, and one
  // arbitrary byte for higher values, enough where the method is expected to be refused.
  CabinetBuilder cab;
  Folder& folder = cab.AddFolder(type);
  if ((type & 0x000F) == TypeStored) folder.Stored(ToBytes("z"));
  if ((type & 0x000F) == TypeMszip) folder.Mszip(ToBytes("z"));
  if ((type & 0x000F) > TypeMszip) folder.Raw(ToBytes("?"), 1);
  cab.AddFile(file);
  // Replaces the bytes under this name in place. A stream that an earlier archive still has open
  // would now read the new cabinet, so that archive must not be read afterwards.
  memory.Put("one.cab", cab.Build());
  return OpenFromMemory(memory, "one.cab");
}

// The size of 1 fits the single byte of data that OpenWithFile puts in the folder; a test needing
// another size or a time sets it afterwards.
FileEntry File(const std::string& name, uint16_t attributes = 0x20) {
  FileEntry file;
  file.name = name;
  file.fileSize = 1;
  file.attributes = attributes;
  return file;
}

// A stored name and the name expected from it. The member name ends up in the test's name, so it
// must be unique and without spaces or punctuation.
struct NameCase {
  std::string name;
  std::string stored;
  uint16_t attributes;
  std::string utf8;
};

// Without the flag each byte is one Latin-1 character: 0xE9 becomes 0xC3 0xA9. With it, a sequence
// that starts well and breaks off is one replacement, as 0xE2 0x82 before z. In 0xED 0xA0 0x80 the
// 0xA0 may not follow 0xED, so each byte is replaced by itself. In a new case, no hex digit may
// come straight after a \x escape, which would take it in.
const NameCase kNameCases[] = {
    {"AsciiWithBackslashes", "a\\b\\c.txt", 0x20, "a/b/c.txt"},
    {"Latin1BytesBecomeTwoByteUtf8", "caf\xE9\\\xFF.txt", 0x20, "caf\xC3\xA9/\xC3\xBF.txt"},
    {"Utf8KeptAsStored", "caf\xC3\xA9\\x", 0x20 | ArchiveNameIsUtf8, "caf\xC3\xA9/x"},
    // Flagged UTF-8 but ill-formed: one U+FFFD ("\xEF\xBF\xBD") per ill-formed part, the
    // stored bytes kept.
    {"AStrayByteBecomesAReplacement", "bad\xE9", ArchiveNameIsUtf8, "bad\xEF\xBF\xBD"},
    {"ALoneContinuationByteBecomesAReplacement", "a\x80\\b", ArchiveNameIsUtf8,
     "a\xEF\xBF\xBD/b"},
    {"ASequenceCutShortIsOneReplacement", "\xE2\x82z", ArchiveNameIsUtf8, "\xEF\xBF\xBDz"},
    {"AnOverlongFormIsAReplacementPerByte", "\xC0\xAF", ArchiveNameIsUtf8,
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"ASurrogateIsAReplacementPerByte", "\xED\xA0\x80", ArchiveNameIsUtf8,
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"ACodePointPastTheLastIsReplaced", "\xF4\x90\x80\x80", ArchiveNameIsUtf8,
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"FourByteSequencesKept", "\xF0\x9F\x98\x80.txt", ArchiveNameIsUtf8,
     "\xF0\x9F\x98\x80.txt"},
    {"ASequenceCutByTheEndIsOneReplacement", "x\xF0\x9F\x98", ArchiveNameIsUtf8,
     "x\xEF\xBF\xBD"},
    {"UnsafeNamesOfferedUnchanged", "\\..\\C:\\x", 0, "/../C:/x"},
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, StoredBytesAndUtf8WithSlashes) {
  MemoryIo memory;
  ArchivePtr archive = OpenWithFile(memory, File(GetParam().stored, GetParam().attributes));
  ASSERT_NE(archive, nullptr);
  const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), 0);
  EXPECT_EQ(std::string(entry->storedName), GetParam().stored);
  EXPECT_EQ(std::string(entry->name), GetParam().utf8);
  EXPECT_EQ(entry->attributes, GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(Entries, Names, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return info.param.name; });

// The limit counts stored bytes, not the UTF-8 bytes made from them: 255 stored bytes are accepted
// even where the name grows to 510 or 765.
TEST(LongNames, A255ByteNameIsListedAndA256ByteOneIsCorrupt) {
  MemoryIo memory;
  ArchivePtr archive = OpenWithFile(memory, File(std::string(255, 'n')));
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(std::string(ArchiveEntryInfo(archive.get(), 0)->name), std::string(255, 'n'));
  // Latin-1 doubles in UTF-8.
  archive = OpenWithFile(memory, File(std::string(255, '\xE9')));
  EXPECT_EQ(std::string(ArchiveEntryInfo(archive.get(), 0)->name).size(), 510u);
  // Bytes that are no UTF-8 at all, flagged as UTF-8, triple.
  archive = OpenWithFile(memory, File(std::string(255, '\xFF'), ArchiveNameIsUtf8));
  EXPECT_EQ(std::string(ArchiveEntryInfo(archive.get(), 0)->name).size(), 765u);
  ArchiveResult result;
  archive = nullptr;
  // Built here because OpenWithFile does not hand back the result of the open.
  CabinetBuilder cab;
  cab.AddFolder().Stored(ToBytes("z"));
  cab.AddFile(File(std::string(256, 'n')));
  memory.Put("long.cab", cab.Build());
  archive = OpenFromMemory(memory, "long.cab", ArchiveWholeSet, &result);
  EXPECT_EQ(result, ArchiveCorrupt);
  EXPECT_EQ(archive, nullptr);
}

// A DOS date and time with the UTC seconds since 1970 expected from them; seconds is not looked at
// when valid is false.
struct TimeCase {
  std::string name;
  uint16_t date;
  uint16_t time;
  bool valid;
  int64_t seconds;
};

// A date word holds the year less 1980 from bit 9, the month from bit 5 and the day in the low
// five bits, so 44, 2 and 30 make 30 February 2024. A time word holds hours from bit 11, minutes
// from bit 5 and seconds halved, so 30 means 60 seconds. 0x5800 is 44 << 9, with month and day
// both zero. The last moment is above 4294967295 and needs more than 32 bits.
const TimeCase kTimeCases[] = {
    {"FirstMoment", DosDate(1980, 1, 1), DosTime(0, 0, 0), true, 315532800},
    {"LeapDay", DosDate(2024, 2, 29), DosTime(23, 59, 58), true, 1709251198},
    {"LastMoment", DosDate(2107, 12, 31), DosTime(23, 59, 58), true, 4354819198},
    {"MonthZero", 0x5800, 0, false, 0},
    {"MonthThirteen", static_cast<uint16_t>((44 << 9) | (13 << 5) | 1), 0, false, 0},
    {"FebruaryThirtieth", static_cast<uint16_t>((44 << 9) | (2 << 5) | 30), 0, false, 0},
    {"DayZero", static_cast<uint16_t>((44 << 9) | (1 << 5)), 0, false, 0},
    {"HourTwentyFour", DosDate(2024, 1, 1), static_cast<uint16_t>(24 << 11), false, 0},
    {"MinuteSixty", DosDate(2024, 1, 1), static_cast<uint16_t>(60 << 5), false, 0},
    {"SecondsSixty", DosDate(2024, 1, 1), 30, false, 0},
};

class Times : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Times, UtcSecondsOrAbsent) {
  MemoryIo memory;
  FileEntry file = File("t");
  file.date = GetParam().date;
  file.time = GetParam().time;
  ArchivePtr archive = OpenWithFile(memory, file);
  const ArchiveEntry* entry = ArchiveEntryInfo(archive.get(), 0);
  EXPECT_EQ(entry->hasTime, GetParam().valid ? 1 : 0);
  if (GetParam().valid) {
    EXPECT_EQ(entry->time, GetParam().seconds);
  }
  // The raw words are kept even where they name no moment.
  EXPECT_EQ(entry->dosDate, GetParam().date);
  EXPECT_EQ(entry->dosTime, GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(Entries, Times, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return info.param.name; });

// A folder's type word, the method it must be listed with and the result of extracting from it.
struct MethodCase {
  std::string name;
  uint16_t type;
  ArchiveMethod method;
  ArchiveResult result;
};

// The low four bits decide: 0x1201 gives 1, MSZIP, and 0x0702 gives 2, Quantum. The higher bits
// must not change the method, though typeWord keeps them.
const MethodCase kMethodCases[] = {
    {"Stored", 0x0000, ArchiveStored, ArchiveOk},
    {"Mszip", 0x0001, ArchiveMszip, ArchiveOk},
    {"MszipWithHighBits", 0x1201, ArchiveMszip, ArchiveOk},
    {"Quantum", 0x0002, ArchiveQuantum, ArchiveUnsupportedMethod},
    {"QuantumWithLevel", 0x0702, ArchiveQuantum, ArchiveUnsupportedMethod},
    {"Lzx", 0x1503, ArchiveLzx, ArchiveUnsupportedMethod},
    {"Unknown", 0x0004, ArchiveUnknownMethod, ArchiveUnsupportedMethod},
    {"None", 0x000F, ArchiveUnknownMethod, ArchiveUnsupportedMethod},
};

class Methods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(Methods, NamedByTheLowFourBitsAndRefusedUnlessStoredOrMszip) {
  MemoryIo memory;
  ArchivePtr archive = OpenWithFile(memory, File("m"), GetParam().type);
  // An unsupported method does not keep the archive from opening: its entry is listed, and the
  // refusal comes with the extraction.
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(ArchiveEntryInfo(archive.get(), 0)->method, GetParam().method);
  EXPECT_EQ(ArchiveFolderInfo(archive.get(), 0)->method, GetParam().method);
  EXPECT_EQ(ArchiveFolderInfo(archive.get(), 0)->typeWord, GetParam().type);
  ArchiveResult result;
  const Bytes bytes = Extract(archive.get(), 0, &result);
  EXPECT_EQ(result, GetParam().result);
  if (result == ArchiveOk) {
    EXPECT_EQ(ToText(bytes), "z");
  } else {
    // The sink must not have been given a byte before the refusal.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ArchiveLastError(archive.get())->folder, 0);
    EXPECT_EQ(ArchiveLastError(archive.get())->entry, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, Methods, ::testing::ValuesIn(kMethodCases),
                         [](const auto& info) { return info.param.name; });

TEST(EmptyFiles, NeedNoDataWhateverTheirFolder) {
  MemoryIo memory;
  FileEntry empty = File("empty");
  empty.fileSize = 0;
  // Low bits of 3 mean LZX, which Methods expects to be refused for a file with data. With a size
  // of zero there is nothing to decode, so the method does not matter.
  ArchivePtr archive = OpenWithFile(memory, empty, 0x0003);
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
}

TEST(FolderIndices, ARecordNamingAFolderThatIsNotThereIsCorruptWhenExtracted) {
  MemoryIo memory;
  CabinetBuilder cab;
  cab.AddFolder().Stored(ToBytes("abc"));
  cab.AddFile("fine", 3, 0, 0);
  // The cabinet has one folder, index 0, so 7 names none. This must spoil neither the open nor the
  // other entry, which is tested after the failure.
  cab.AddFile("nowhere", 3, 0, 7);
  memory.Put("one.cab", cab.Build());
  ArchivePtr archive = OpenFromMemory(memory, "one.cab");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 2u);
  // Listed last, after the folders.
  const ArchiveEntry* nowhere = ArchiveEntryInfo(archive.get(), 1);
  EXPECT_STREQ(nowhere->name, "nowhere");
  EXPECT_EQ(nowhere->folder, ArchiveNoFolder);
  EXPECT_EQ(nowhere->method, ArchiveUnknownMethod);
  EXPECT_EQ(ArchiveTest(archive.get(), 1), ArchiveCorrupt);
  EXPECT_EQ(ArchiveTest(archive.get(), 0), ArchiveOk);
}

}  // namespace
}  // namespace quillo::test
