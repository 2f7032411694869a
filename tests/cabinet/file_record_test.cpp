#include "cabinet/opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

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
  FileEntry first = Named("first.txt");
  first.fileSize = 0x01020304;
  first.folderOffset = 0x11121314;
  first.folderIndex = ContinuedPrevAndNext;
  first.date = 0x5821;
  first.time = 0x6000;
  first.attributes = 0x61;
  FileEntry last = Named(std::string(255, 's'));
  last.fileSize = 7;
  OpenWithFiles({first, last});
  ASSERT_TRUE(ReadFileRecord(context));
  EXPECT_EQ(context->fileRecord.fileSize, 0x01020304u);
  EXPECT_EQ(context->fileRecord.folderOffset, 0x11121314u);
  EXPECT_EQ(context->fileRecord.folderIndex, ContinuedPrevAndNext);
  EXPECT_EQ(context->fileRecord.date, 0x5821);
  EXPECT_EQ(context->fileRecord.time, 0x6000);
  EXPECT_EQ(context->fileRecord.attributes, 0x61);
  EXPECT_STREQ(context->fileName, "first.txt");
  EXPECT_EQ(PositionOf(context->headerHandle), static_cast<int32_t>(layout.files[1]));

  // The last record, its 255-character name in the file's last bytes.
  ASSERT_TRUE(ReadFileRecord(context));
  EXPECT_EQ(context->fileRecord.fileSize, 7u);
  EXPECT_EQ(std::string(context->fileName), std::string(255, 's'));
  EXPECT_EQ(PositionOf(context->headerHandle), static_cast<int32_t>(layout.size));
}

TEST_F(FileRecords, ShortFixedPartIsCorrupt) {
  OpenWithFiles({Named("a")}, 36 + 15);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}

TEST_F(FileRecords, MissingNameIsCorrupt) {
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
  EXPECT_LT(std::strlen(context->fileName), TextBufferSize);
}

TEST_F(FileRecords, ReadFailureOfTheNameIsCorrupt) {
  OpenWithFiles({Named("a")});
  files.ClearFaults();
  files.FailCall(Callback::Read, 2);
  EXPECT_FALSE(ReadFileRecord(context));
  ExpectError(CorruptCabinet);
}
}  // namespace
}  // namespace quillo::test
