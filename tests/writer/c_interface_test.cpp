// The writer's C interface as a C program uses it: the options' defaults and their struct_size,
// files from memory, paths and read functions into a split set, the errors with their places,
// and the cabinets read back through the archive interface.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/workspace.h"
#include "tests/writer/written_set.h"
#include "writer/quillo_writer.h"

namespace quillo::test {
namespace {

// Bytes still to be served, kept between calls of the read function.
struct Countdown {
  size_t left;
};

// Gives as much as is asked for or left, and 0 at the end. Asked for 32768 at a time, 70000 bytes
// come as 32768, 32768, 4464 and then 0.
int64_t ReadLetters(void* context, void* buffer, size_t count) {
  auto* countdown = static_cast<Countdown*>(context);
  const size_t give = std::min(countdown->left, count);
  std::memset(buffer, 'z', give);
  countdown->left -= give;
  return static_cast<int64_t>(give);
}

TEST(WriterCInterfaceTest, MakesASetOfFilesFromEveryKindOfSource) {
  TempDir dir;
  const Bytes text = TextBytes(90000, 3);
  ASSERT_TRUE(WriteWholeFile(dir / "on-disk", text));
  const Bytes noise = RandomBytes(50000, 4);

  quillo_writer_options options;
  // The defaults come first, since they also fill in struct_size; the overrides follow.
  quillo_writer_default_options(&options);
  EXPECT_EQ(options.struct_size, sizeof options);
  EXPECT_EQ(options.method, QUILLO_WRITER_MSZIP);
  EXPECT_EQ(options.level, 6);
  // Small enough to force a split: the 50000 stored bytes of noise alone outgrow one cabinet.
  options.max_cabinet_size = 40000;
  options.threads = 2;
  options.disk_name = "Disk #";
  quillo_writer* writer = nullptr;
  ASSERT_EQ(quillo_writer_create((dir / "c.cab").c_str(), &options, 0, &writer), QUILLO_WRITER_OK);
  ASSERT_EQ(quillo_writer_add_path(writer, "docs\\text.txt", 1600000000, QUILLO_WRITER_ARCHIVE,
                                   (dir / "on-disk").c_str()),
            QUILLO_WRITER_OK);
  // Applies to files added from here on; the entry of the noise is read back as stored.
  ASSERT_EQ(quillo_writer_new_folder(writer, QUILLO_WRITER_STORED), QUILLO_WRITER_OK);
  ASSERT_EQ(quillo_writer_add_memory(writer, "noise.bin", 1600000002, QUILLO_WRITER_READ_ONLY,
                                     noise.data(), noise.size()),
            QUILLO_WRITER_OK);
  // The count matches the size declared to add_source, and the object stays alive past finish
  // because the writer holds its address.
  Countdown countdown{70000};
  ASSERT_EQ(quillo_writer_add_source(writer, "z\xc3\xa9.txt", 1600000004, 0, 70000, ReadLetters,
                                     &countdown),
            QUILLO_WRITER_OK);
  // A refused file doesn't spoil the writer: finish succeeds below and the archive has three
  // entries.
  EXPECT_EQ(quillo_writer_add_memory(writer, "", 0, 0, nullptr, 0), QUILLO_WRITER_BAD_NAME);
  quillo_writer_error error;
  // The caller states the size of its error struct before the call.
  error.struct_size = sizeof error;
  EXPECT_EQ(quillo_writer_last_error(writer, &error), QUILLO_WRITER_BAD_NAME);
  // Files 0 to 2 were accepted, so the refused one is reported at index 3. The error concerns no
  // cabinet.
  EXPECT_EQ(error.file, 3u);
  EXPECT_EQ(error.cabinet, QUILLO_WRITER_NO_INDEX);
  EXPECT_STREQ(quillo_writer_result_text(error.result),
               "a name is empty, longer than 255 bytes or not UTF-8");

  ASSERT_EQ(quillo_writer_finish(writer), QUILLO_WRITER_OK);
  const size_t count = quillo_writer_cabinet_count(writer);
  ASSERT_GE(count, 4u);
  // A split set gets numbers before the extension, so c.cab becomes c1.cab, and an index equal to
  // the count answers null.
  EXPECT_STREQ(quillo_writer_cabinet_name(writer, 0), "c1.cab");
  EXPECT_EQ(quillo_writer_cabinet_name(writer, count), nullptr);
  EXPECT_EQ(quillo_writer_finish(writer), QUILLO_WRITER_BAD_ARGUMENT);
  MemoryIo memory;
  // The names are asked of the writer, so this loop has to run before the writer is closed.
  for (size_t i = 0; i < count; ++i) {
    const std::string name = quillo_writer_cabinet_name(writer, i);
    memory.Put(name, ReadWholeFile(dir / name).value());
  }
  quillo_writer_close(writer);
  ArchivePtr archive = OpenFromMemory(memory, "c1.cab");
  ASSERT_NE(archive, nullptr);
  // The # in the disk name is replaced by the cabinet's number, counted from 1. Index 1 is the
  // second cabinet, between Disk 1 and Disk 3.
  EXPECT_STREQ(ArchiveCabinetInfo(archive.get(), 1)->prevDisk, "Disk 1");
  EXPECT_STREQ(ArchiveCabinetInfo(archive.get(), 1)->nextDisk, "Disk 3");
  ASSERT_EQ(ArchiveEntryCount(archive.get()), 3u);
  ArchiveResult result;
  EXPECT_TRUE(Extract(archive.get(), 0, &result) == text);
  EXPECT_TRUE(Extract(archive.get(), 1, &result) == noise);
  EXPECT_EQ(Extract(archive.get(), 2, &result), Bytes(70000, 'z'));
  EXPECT_EQ(ArchiveEntryInfo(archive.get(), 1)->attributes, QUILLO_WRITER_READ_ONLY);
  // The file was added with attributes 0; the writer sets this flag itself because the name is not
  // plain ASCII.
  EXPECT_EQ(ArchiveEntryInfo(archive.get(), 2)->attributes, QUILLO_WRITER_NAME_IS_UTF8);
  EXPECT_EQ(ArchiveEntryInfo(archive.get(), 1)->method, ArchiveStored);
}

TEST(WriterCInterfaceTest, RefusesWhatTheCallsCannotTake) {
  // Starts as a non-null value so that the check below proves that a failed create sets it to
  // null.
  quillo_writer* writer = reinterpret_cast<quillo_writer*>(1);
  EXPECT_EQ(quillo_writer_create("x.cab", nullptr, 0, nullptr), QUILLO_WRITER_BAD_ARGUMENT);
  quillo_writer_options options;
  quillo_writer_default_options(&options);
  // A cabinet header holds this size in one byte, so 255 is the largest that fits.
  options.folder_reserve = 256;
  EXPECT_EQ(quillo_writer_create("x.cab", &options, 0, &writer), QUILLO_WRITER_BAD_ARGUMENT);
  EXPECT_EQ(writer, nullptr);
  // A caller's older, shorter struct gets the defaults for the rest.
  quillo_writer_default_options(&options);
  // The struct is cut off just before `threads`: `method` lies ahead of the cut and takes effect,
  // as the search for the stored text shows.
  options.struct_size = offsetof(quillo_writer_options, threads);
  options.method = QUILLO_WRITER_STORED;
  options.max_cabinet_size = 1;  // beyond struct_size: not read
  TempDir dir;
  ASSERT_EQ(quillo_writer_create((dir / "short.cab").c_str(), &options, 0, &writer),
            QUILLO_WRITER_OK);
  const char data[] = "stored";
  ASSERT_EQ(quillo_writer_add_memory(writer, "a", 0, 0, data, 6), QUILLO_WRITER_OK);
  // An unknown method is refused, yet the writer can still finish.
  EXPECT_EQ(quillo_writer_new_folder(writer, 7), QUILLO_WRITER_BAD_ARGUMENT);
  ASSERT_EQ(quillo_writer_finish(writer), QUILLO_WRITER_OK);
  EXPECT_EQ(quillo_writer_cabinet_count(writer), 1u);
  quillo_writer_close(writer);
  const Bytes cabinet = ReadWholeFile(dir / "short.cab").value();
  // The six bytes appear in the cabinet as they are, which shows that they were stored and not
  // compressed.
  EXPECT_NE(std::search(cabinet.begin(), cabinet.end(), data, data + 6), cabinet.end());
  // A null writer gives an error code here, and closing null is accepted.
  EXPECT_EQ(quillo_writer_last_error(nullptr, nullptr), QUILLO_WRITER_BAD_ARGUMENT);
  quillo_writer_close(nullptr);
}

}  // namespace
}  // namespace quillo::test
