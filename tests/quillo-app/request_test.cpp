/*
 * Tests picking one file out of a cabinet by name and writing it to a target path with its stored
 * time and attributes. The first tests build notifications by hand: CopyFile answers with a
 * handle, CabWrite fills it, and CloseFileInfo sets time and permissions and closes it. A
 * CabClient carries the wanted name, target path and mode between these calls, so they are filled
 * in first. Later tests run PrepareCabinet and then ExtractNamedFile on cabinets built on disk,
 * and the last ones call SetLastWriteTime directly on open handles.
 */
#include "quillo-app/request.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "quillo-app/bounded_text.h"
#include "tests/support/workspace.h"
#include "tests/support/cabinet_builder.h"

namespace quillo {
namespace {

// 2024-02-29 13:14:16, a leap day.
constexpr uint16_t LeapDayDate = (44 << 9) | (2 << 5) | 29;
// Seconds are stored in units of two, so 16 becomes 8 and an even second survives the round trip
// exactly.
constexpr uint16_t LeapDayTime = (13 << 11) | (14 << 5) | (16 / 2);
// TimeCases copies this value during start-up, and objects in one source file are initialised in
// order of definition, so this has to stay above that table.
const int64_t LeapDaySeconds = test::UtcSeconds(2024, 2, 29, 13, 14, 16);
// The year and day are valid and only the month field is 0, so a refusal can only come from the
// month.
constexpr uint16_t MonthZeroDate = (44 << 9) | (0 << 5) | 1;
// Put on files beforehand as a known old time: finding it again afterwards shows that the time was
// left alone.
constexpr int64_t EarlierSeconds = 1000000000;  // 2001-09-09

// Only the pointer is stored, so the caller's buffer must outlive the notification. Value
// initialisation leaves the remaining fields zero, including errorCode.
Notification CopyFileNotification(char* name) {
  Notification notification{};
  notification.text1 = name;
  return notification;
}

// `wanted` goes into the client and `stored` into the notification; `selected` is the result
// expected in SelectByName mode.
struct SelectCase {
  const char* name;
  const char* wanted;
  const char* stored;
  bool selected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SelectCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SelectCase& c, std::ostream* out) {
  *out << c.name;
}

// The three NotFolded rows pair characters exactly 0x20 apart, the same distance as 'A' (0x41) and
// 'a' (0x61): 0xC4 and 0xE4, '@' 0x40 and '`' 0x60, '[' 0x5B and '{' 0x7B. A fold that merely
// flips that bit, without checking for A to Z, would wrongly match them.
const SelectCase SelectCases[] = {
    {"SameName", "readme.txt", "readme.txt", true},
    {"WantedInCapitals", "README.TXT", "readme.txt", true},
    {"StoredInMixedCase", "readme.txt", "ReadMe.TXT", true},
    {"EmptyNames", "", "", true},
    {"LettersAbove0x7FAreNotFolded", "\xC4.txt", "\xE4.txt", false},
    {"AtSignBeforeAIsNotFolded", "@", "`", false},
    {"BracketAfterZIsNotFolded", "[", "{", false},
    {"PrefixDoesNotMatch", "readme", "readme.txt", false},
    {"LongerWantedDoesNotMatch", "readme.txt2", "readme.txt", false},
    {"NothingIsTrimmed", " readme.txt", "readme.txt", false},
    {"NoWildcards", "*.txt", "readme.txt", false},
    {"FolderPartMustBeGiven", "readme.txt", "sub\\readme.txt", false},
    {"WholeNameWithFolderPart", "SUB\\README.TXT", "sub\\readme.txt", true},
};

class SelectFileTest : public testing::TestWithParam<SelectCase> {};

TEST_P(SelectFileTest, ComparesFoldingOnlyAToZ) {
  const SelectCase& c = GetParam();
  CabClient client;
  ASSERT_TRUE(CopyBounded(client.wantedName, ClientTextSize, c.wanted));
  // text1 is a pointer to non-const char, so the literal is copied into a writable string that
  // lives until both calls are done.
  std::string stored = c.stored;
  const Notification notification = CopyFileNotification(stored.data());
  client.mode = SelectByName;
  EXPECT_EQ(SelectFile(client, &notification), c.selected);
  // With the mode off, even the rows that matched a moment ago must be refused: equal names alone
  // do not select.
  client.mode = SelectNone;
  EXPECT_FALSE(SelectFile(client, &notification));
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SelectFileTest, testing::ValuesIn(SelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `errorCode` travels in the notification. Among the NextCabinet rows it decides the answer: 0
// goes on with 0, while CabinetNotFound or WrongCabinet stops with -1.
struct AnswerCase {
  const char* name;
  int32_t kind;
  int32_t errorCode;
  int32_t answer;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

// Kinds whose answer does not depend on the file system. The stored name is the wanted one, so
// that only CopyFile may act on it.
const AnswerCase AnswerCases[] = {
    {"CabinetInfoGoesOn", CabinetInfo, 0, 0},
    {"PartialFileIsNeverExtracted", PartialFile, 0, 0},
    {"FirstAttemptAtTheNextCabinet", NextCabinet, 0, 0},
    {"FailedAttemptAtTheNextCabinetStops", NextCabinet, CabinetNotFound, -1},
    {"WrongNextCabinetStops", NextCabinet, WrongCabinet, -1},
    {"UnknownKindGoesOn", 5, 0, 0},
    {"NegativeKindGoesOn", -1, 0, 0},
};

class HandleNotificationAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(HandleNotificationAnswerTest, AnswersByKind) {
  const AnswerCase& c = GetParam();
  test::TempDir dir;
  CabClient client;
  ASSERT_TRUE(CopyBounded(client.wantedName, ClientTextSize, "a.txt"));
  ASSERT_TRUE(CopyBounded(client.targetPath, ClientTextSize, (dir / "out").c_str()));
  client.mode = SelectByName;
  char name[] = "a.txt";
  Notification notification = CopyFileNotification(name);
  notification.errorCode = c.errorCode;
  EXPECT_EQ(HandleNotification(client, c.kind, &notification), c.answer);
  EXPECT_FALSE(test::InspectFile(dir / "out").exists);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandleNotificationAnswerTest, testing::ValuesIn(AnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Provides a client ready to extract a.txt to `target`, which does not exist until a test creates
// it. `dir` is declared first and so destroyed last, after the client.
class TargetTest : public testing::Test {
 protected:
  void SetUp() override {
    target = dir / "out";
    ASSERT_TRUE(CopyBounded(client.wantedName, ClientTextSize, "a.txt"));
    ASSERT_TRUE(CopyBounded(client.targetPath, ClientTextSize, target.c_str()));
    client.mode = SelectByName;
  }

  // Returns the handler's answer unchanged: 0 for a skipped file, -1 to stop the run, otherwise
  // the handle of the opened target. The name lives only as long as the call.
  int32_t Offer(const char* stored) {
    std::string name = stored;
    Notification notification = CopyFileNotification(name.data());
    return HandleNotification(client, CopyFile, &notification);
  }

  // Expects a handle from a successful Offer and gives it up: after an answer of 1 it is closed
  // and must not be used again.
  int32_t Finish(int32_t handle, uint16_t date, uint16_t time, uint16_t attributes) {
    char name[] = "a.txt";
    Notification notification = CopyFileNotification(name);
    notification.handle = handle;
    notification.date = date;
    notification.time = time;
    notification.attributes = attributes;
    return HandleNotification(client, CloseFileInfo, &notification);
  }

  test::TempDir dir;
  CabClient client;
  std::string target;
};

TEST_F(TargetTest, UnselectedFileIsSkippedWithoutTouchingTheTarget) {
  EXPECT_EQ(Offer("b.txt"), 0);
  EXPECT_FALSE(test::InspectFile(target).exists);
}

TEST_F(TargetTest, SelectedFileGetsATruncatedWritableTarget) {
  // The old content is longer than the new, so without truncation 97 of the 'o' bytes would remain
  // after "new".
  ASSERT_TRUE(test::WriteWholeFile(target, test::Bytes(100, 'o')));
  const int32_t handle = Offer("A.TXT");
  // Handles 0 to 2 belong to the standard streams, so 3 or more is a real target and cannot be
  // mistaken for the skip answer 0. The test stops here otherwise, before writing to a wrong
  // handle.
  ASSERT_GE(handle, 3);
  EXPECT_EQ(CabWrite(handle, "new", 3), 3);
  EXPECT_EQ(Finish(handle, LeapDayDate, LeapDayTime, 0x20), 1);
  const test::FileState state = test::InspectFile(target);
  EXPECT_EQ(state.bytes, test::Bytes({'n', 'e', 'w'}));
  EXPECT_EQ(state.lastWrite, LeapDaySeconds);
  EXPECT_TRUE(state.ownerWritable());
  // The handler closed the handle: it is no longer open.
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);
}

TEST_F(TargetTest, TargetThatCannotBeOpenedStopsTheRun) {
  // The parent folder does not exist, so the open fails even though it may create files.
  ASSERT_TRUE(CopyBounded(client.targetPath, ClientTextSize, (dir / "missing/out").c_str()));
  EXPECT_EQ(Offer("a.txt"), -1);
}

TEST_F(TargetTest, ReadOnlyAttributeComesAfterTheTime) {
  const int32_t handle = Offer("a.txt");
  ASSERT_GE(handle, 3);
  // 0x21 differs from the 0x20 used for the writable target only in bit 0, and that bit takes the
  // write permissions away.
  EXPECT_EQ(Finish(handle, LeapDayDate, LeapDayTime, 0x21), 1);
  const test::FileState state = test::InspectFile(target);
  EXPECT_EQ(state.lastWrite, LeapDaySeconds);
  EXPECT_FALSE(state.anyWritable());
}

TEST_F(TargetTest, FinishingChangesTheFileWrittenNotOneSwappedInAtThePath) {
  const int32_t handle = Offer("a.txt");
  ASSERT_GE(handle, 3);
  EXPECT_EQ(CabWrite(handle, "new", 3), 3);
  const std::string moved = dir / "moved";
  // An open handle follows the file and not its name, so it now refers to `moved` while the old
  // path is free for another file.
  ASSERT_EQ(rename(target.c_str(), moved.c_str()), 0);
  ASSERT_TRUE(test::WriteWholeFile(target, test::Bytes{'s', 'w', 'a', 'p'}));
  // Sets the mode explicitly because the one given at creation depends on the umask; the exact
  // comparison with 0644 below relies on it.
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(test::SetFileLastWrite(target, EarlierSeconds));

  EXPECT_EQ(Finish(handle, LeapDayDate, LeapDayTime, 0x21), 1);
  const test::FileState written = test::InspectFile(moved);
  EXPECT_EQ(written.bytes, test::Bytes({'n', 'e', 'w'}));
  EXPECT_EQ(written.lastWrite, LeapDaySeconds);
  EXPECT_FALSE(written.anyWritable());
  const test::FileState swapped = test::InspectFile(target);
  EXPECT_EQ(swapped.lastWrite, EarlierSeconds);
  EXPECT_EQ(swapped.mode, 0644u);
  EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the handle is closed";
}

TEST_F(TargetTest, TargetThatIsOneOfTheCabinetsIsNeverOpened) {
  ASSERT_TRUE(test::WriteWholeFile(target, test::Bytes(100, 'c')));
  // The flag alone must cause the refusal, since the target is an ordinary file that could be
  // opened. The 100 bytes remaining show that it was not truncated either.
  client.targetIsCabinet = true;
  EXPECT_EQ(Offer("a.txt"), -1);
  EXPECT_EQ(test::InspectFile(target).bytes, test::Bytes(100, 'c'));
}

TEST_F(TargetTest, InvalidDateStillFinishesTheTarget) {
  const int32_t handle = Offer("a.txt");
  ASSERT_GE(handle, 3);
  // Done after Offer, because opening the target gives it the current time. The invalid date must
  // then leave this value, while bit 0 of the attributes still takes effect.
  ASSERT_TRUE(test::SetFileLastWrite(target, EarlierSeconds));
  EXPECT_EQ(Finish(handle, MonthZeroDate, LeapDayTime, 0x01), 1);
  const test::FileState state = test::InspectFile(target);
  EXPECT_EQ(state.lastWrite, EarlierSeconds);
  EXPECT_FALSE(state.anyWritable());
}

// A cabinet with a.txt (20000 bytes of MSZIP text); `damaged` gives its only block a wrong
// checksum.
void PutCabinet(const std::string& path, bool damaged) {
  std::vector<test::CabinetBuilder> set = test::DescribeSet(
      {test::SetFolder{test::TypeMszip, {}, {{"a.txt", test::TextBytes(20000, 5)}}}});
  // Must happen before Build, which produces the bytes that are written.
  if (damaged) set.front().folders().front().blocks.front().checksum = test::Checksum::Wrong;
  // A failure here leaves only this helper, not the calling test, which then goes on to its own
  // check of PrepareCabinet.
  ASSERT_TRUE(test::WriteWholeFile(path, set.front().Build()));
}

TEST(ExtractNamedFileTest, SuccessRetainsTheDecoderUntilTeardown) {
  test::TempDir dir;
  PutCabinet(dir / "one.cab", false);
  // Taken before the client exists, so an equal count after the run shows that neither the cabinet
  // nor the target was left open, even with the decoder retained.
  const int descriptorsBefore = test::OpenDescriptorCount();
  CabClient client;
  ASSERT_TRUE(PrepareCabinet(client, (dir / "one.cab").c_str()));
  EXPECT_TRUE(ExtractNamedFile(client, "A.txt", (dir / "out").c_str()));
  EXPECT_EQ(client.mode, SelectByName);
  EXPECT_NE(client.decoder, nullptr);
  EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore);
  EXPECT_TRUE(test::InspectFile(dir / "out").bytes == test::TextBytes(20000, 5));
  // The client's teardown releases the retained decoder (the leak checker tells otherwise).
}

TEST(ExtractNamedFileTest, FailedRunDestroysTheDecoderAndClosesTheTarget) {
  test::TempDir dir;
  PutCabinet(dir / "one.cab", true);
  const int descriptorsBefore = test::OpenDescriptorCount();
  CabClient client;
  ASSERT_TRUE(PrepareCabinet(client, (dir / "one.cab").c_str()));
  EXPECT_FALSE(ExtractNamedFile(client, "a.txt", (dir / "out").c_str()));
  EXPECT_EQ(client.decoder, nullptr);
  // The error record belongs to the client, so the reason can still be read after the decoder is
  // gone.
  EXPECT_EQ(client.errorRecord.code, CorruptCabinet);
  EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore);
  // Deleting the target is the caller's part.
  EXPECT_TRUE(test::InspectFile(dir / "out").exists);
}

TEST(ExtractNamedFileTest, NameThatDoesNotFitIsRefusedBeforeAnythingIsOpened) {
  test::TempDir dir;
  PutCabinet(dir / "one.cab", false);
  CabClient client;
  ASSERT_TRUE(PrepareCabinet(client, (dir / "one.cab").c_str()));
  // The 300 characters plus the folder make the target path too long for the client's buffer. No
  // decoder is created and the error record stays unset, so the false result is the only sign of
  // the refusal.
  EXPECT_FALSE(ExtractNamedFile(client, "a.txt", (dir / std::string(300, 'o')).c_str()));
  EXPECT_EQ(client.decoder, nullptr);
  EXPECT_EQ(client.errorRecord.isSet, 0);
}

TEST(SetLastWriteTimeTest, HandleThatIsNotOnARegularFileChangesNothing) {
  test::TempDir dir;
  const std::string path = dir / "f";
  ASSERT_TRUE(test::WriteWholeFile(path, test::Bytes{1, 2, 3}));
  ASSERT_TRUE(test::SetFileLastWrite(path, EarlierSeconds));
  const int closed = open(path.c_str(), O_RDONLY);
  ASSERT_GE(closed, 0);
  // Leaves a number that was valid a moment ago; nothing opens another file before it is used, so
  // it refers to nothing.
  close(closed);
  SetLastWriteTime(closed, LeapDayDate, LeapDayTime);
  SetLastWriteTime(-1, LeapDayDate, LeapDayTime);
  EXPECT_EQ(test::InspectFile(path).lastWrite, EarlierSeconds);

  // Unlike the two handles above, this one is open and valid, but it is on a character device.
  const int device = open("/dev/null", O_WRONLY);
  ASSERT_GE(device, 0);
  // The device's time is not known in advance, so it is compared with itself before and after the
  // call.
  struct stat before {};
  ASSERT_EQ(fstat(device, &before), 0);
  SetLastWriteTime(device, LeapDayDate, LeapDayTime);
  struct stat after {};
  ASSERT_EQ(fstat(device, &after), 0);
  close(device);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// `expected` is either the decoded time or EarlierSeconds, which means that the call must change
// nothing.
struct TimeCase {
  const char* name;
  uint16_t date;
  uint16_t time;
  bool readOnly;
  int64_t expected;
};

void PrintTo(const TimeCase& c, std::ostream* out) {
  *out << c.name;
}

// EarliestMoment has year field 0, which counts from 1980: 3652 days after 1970 at 86400 seconds
// each give 315532800. Hour 24 and day 30 both fit their five-bit fields, which hold up to 31, so
// they have to be refused by checking the calendar and not by the field width.
const TimeCase TimeCases[] = {
    {"ValidDateAndTimeAreTakenAsUtc", LeapDayDate, LeapDayTime, false, LeapDaySeconds},
    {"EarliestMoment", (0 << 9) | (1 << 5) | 1, 0, false, 315532800},
    {"MonthZeroLeavesTheTime", MonthZeroDate, LeapDayTime, false, EarlierSeconds},
    {"HourTwentyFourLeavesTheTime", LeapDayDate, 24 << 11, false, EarlierSeconds},
    {"FebruaryThirtiethLeavesTheTime", (44 << 9) | (2 << 5) | 30, 0, false, EarlierSeconds},
    {"ReadOnlyFileTakesItsTimeThroughTheHandle", LeapDayDate, LeapDayTime, true, LeapDaySeconds},
};

class SetLastWriteTimeTableTest : public testing::TestWithParam<TimeCase> {};

TEST_P(SetLastWriteTimeTableTest, SetsTheLastWriteTimeAlone) {
  const TimeCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir / "f";
  ASSERT_TRUE(test::WriteWholeFile(path, test::Bytes{1, 2, 3}));
  ASSERT_TRUE(test::SetFileLastWrite(path, EarlierSeconds));
  // Comes after the file is written and dated, since a read-only file could refuse the write.
  if (c.readOnly) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  // Read access is enough: setting a time depends on owning the file, not on a writable handle,
  // which is why the 0444 row can work.
  const int handle = open(path.c_str(), O_RDONLY);
  ASSERT_GE(handle, 0);
  SetLastWriteTime(handle, c.date, c.time);
  close(handle);
  const test::FileState state = test::InspectFile(path);
  EXPECT_EQ(state.lastWrite, c.expected);
  // The file was created just now, so this holds only because SetFileLastWrite sets the access
  // time too and SetLastWriteTime then leaves it alone.
  EXPECT_EQ(state.lastAccess, EarlierSeconds);
  EXPECT_EQ(state.bytes, test::Bytes({1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetLastWriteTimeTableTest, testing::ValuesIn(TimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo
