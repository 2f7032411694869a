/*
 * Checks how file records are read from a cabinet that holds nothing else, once through a whole
 * extraction run and otherwise by single calls of ReadFileRecord. The single calls need a
 * successful OpenCabinet first, since it leaves the handle at the first record. A record that is
 * cut short, has an overlong name or meets a failed read has to end in CorruptCabinet.
 */
#include "cabinet/opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/cabinet/context_fixture.h"
#include "tests/support/cabinet_builder.h"

namespace quillo::test {
namespace {

class FileRecords : public ContextTest {
 protected:
  // Opens a cabinet holding only the given file records; they end the file.
  void OpenWithFiles(const std::vector<FileEntry>& entries, std::optional<size_t> truncate = {}) {
    CabinetBuilder builder;
    for (const FileEntry& entry : entries)
      builder.AddFile(entry);
    layout = builder.Layout();
    if (truncate) builder.TruncateAt(*truncate);
    files.Put("a.cab", builder.Build());
    ASSERT_TRUE(OpenCabinet(context, "a.cab", AnySet, AnyIndex));
  }
  CabinetLayout layout;
};

TEST_F(FileRecords, AreReadInOrderEachLeavingTheHandleAtTheNext) {
  // Two records continued from an earlier cabinet, so that the run reports each with every
  // field it read and passes it over; the second one's 255-character name ends the file.
  FileEntry first = Named("first.txt");
  first.fileSize = 0x01020304;
  first.folderOffset = 0x11121314;
  first.folderIndex = ContinuedPrevAndNext;
  first.date = 0x5822;
  first.time = 0x6001;
  first.attributes = 0x61;
  // With its terminator this is the longest name accepted; NameOf256CharactersIsCorrupt refuses
  // one character more.
  FileEntry last = Named(std::string(255, 's'));
  last.fileSize = 7;
  last.folderIndex = ContinuedFromPrev;
  CabinetBuilder builder;
  builder.AddFile(first);
  builder.AddFile(last);
  files.Put("a.cab", builder.Build());
  ASSERT_TRUE(Extract("a.cab"));

  const std::vector<SeenNotification> partial = NotificationsOf(PartialFile);
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[0].text1, "first.txt");
  EXPECT_EQ(partial[0].fields.size, 0x01020304u);
  EXPECT_EQ(partial[0].fields.date, 0x5822);
  EXPECT_EQ(partial[0].fields.time, 0x6001);
  EXPECT_EQ(partial[0].fields.attributes, 0x61);
  EXPECT_EQ(partial[1].text1, std::string(255, 's'));
  EXPECT_EQ(partial[1].fields.size, 7u);
  EXPECT_EQ(partial[1].fields.attributes, 0x20);
  EXPECT_EQ(errors.isSet, 0);
}

TEST_F(FileRecords, ShortFixedPartIsCorrupt) {
  // The header takes 36 bytes and a record's fixed part 16, so this cut drops the last byte of the
  // fixed part.
  OpenWithFiles({Named("a")}, 36 + 15);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}

TEST_F(FileRecords, MissingNameIsCorrupt) {
  // The fixed part is whole here, but no byte of the name is left, not even its terminator.
  OpenWithFiles({Named("a")}, 36 + 16);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}

TEST_F(FileRecords, NameOf256CharactersIsCorrupt) {
  FileEntry tooLong;
  tooLong.rawName = Terminated(Repeated('n', 256));
  OpenWithFiles({tooLong});
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
  // Even a refused name has to leave a terminated string within the context's buffer.
  EXPECT_LT(std::strlen(context->fileName), TextBufferSize);
}

TEST_F(FileRecords, ReadFailureOfTheNameIsCorrupt) {
  OpenWithFiles({Named("a")});
  files.ClearFaults();
  // Counted from ClearFaults, read 1 takes the fixed part and read 2 the name.
  files.FailCall(Callback::Read, 2);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}
}  // namespace
}  // namespace quillo::test
