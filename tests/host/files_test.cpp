/*
 * Exercises the calls that change a file's times and attributes, delete it or identify it, against
 * real files in temporary directories. Tests of handle calls make a file, open it, apply the call
 * to the handle and then ask the system by path what became of the file. Attribute and deletion
 * rules are tables, and each row gets its own TempDirectory so that no row sees another's
 * leftovers. Handles are also used after LowClose to show failure, which works because the tests
 * hold nothing else open under the same number.
 */
#include "host/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/lowio.h"
#include "os/identity.h"
#include "tests/host/test_files.h"

namespace quillo::host {
namespace {

using os::FileIdentity;
using os::IdentifyFileAtPath;
using os::IdentifyOpenFile;

// An existing file opened for writing as the program opens its target, without truncating it.
FileHandle OpenForWriting(const std::string& path) {
  return LowOpen(path.c_str(), FlagUntranslated | AccessWrite, 0);
}

// A new file holding "hello" at `path`, opened for writing.
FileHandle MakeAndOpenForWriting(const std::string& path) {
  MakeFile(path, "hello");
  return OpenForWriting(path);
}

TEST(SetFileTime, SetsTheLastWriteTimeAloneToTheSecond) {
  TempDirectory directory;
  const std::string path = directory.File("target");
  MakeFile(path, "hello");
  // utimensat takes the access time first and the write time second. The access time has a
  // fraction of 250000000 nanoseconds, so a call that rewrote it in whole seconds would show even
  // if the seconds were kept.
  const timespec knownTimes[2] = {{123456789, 250000000}, {222222222, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), knownTimes, 0), 0);

  const FileHandle handle = OpenForWriting(path);
  ASSERT_GE(handle, 3);
  const FileTime lastWrite{951782400};
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &lastWrite));
  EXPECT_EQ(LowClose(handle), 0);

  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 951782400);
  EXPECT_EQ(status.st_mtim.tv_nsec, 0);
  EXPECT_EQ(status.st_atim.tv_sec, 123456789) << "last-access time untouched";
  EXPECT_EQ(status.st_atim.tv_nsec, 250000000);
}

TEST(SetFileTime, SetsTheLastAccessTimeWhenGivenAndFailsOnABadHandle) {
  TempDirectory directory;
  const std::string path = directory.File("target");
  const FileHandle handle = MakeAndOpenForWriting(path);
  ASSERT_GE(handle, 3);
  const FileTime lastAccess{315532800};
  // 4354819198 is above 4294967295, so this also needs the full width: cut to 32 bits it would
  // come back as 59851902.
  const FileTime lastWrite{4354819198};
  EXPECT_TRUE(SetFileTime(handle, nullptr, &lastAccess, &lastWrite));
  EXPECT_EQ(LowClose(handle), 0);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_atim.tv_sec, 315532800);
  EXPECT_EQ(status.st_mtim.tv_sec, 4354819198);
  EXPECT_FALSE(SetFileTime(handle, nullptr, nullptr, &lastWrite)) << "closed handle";
}

// One row: the file's mode, the attribute bits applied to it, and the mode expected then. Modes
// are octal permission bits, while the attributes are a separate set of flags in which 0x01 is
// read-only, 0x02 hidden, 0x04 system and 0x20 archive.
struct AttributeCase {
  const char* name;
  int modeBefore;
  uint32_t attributes;
  int modeAfter;
};

TEST(SetFileAttributesByHandle, MapsTheReadOnlyBitOntoWritePermissions) {
  // Setting 0x01 clears all three write bits: 0775 less 0222 is 0555. Leaving it out adds 0200
  // alone and takes nothing away: 0444 becomes 0644, and 0660 stays 0660. The other attributes
  // change no mode, so 0x20 on 0400 acts like 0x00 and gives 0600.
  const AttributeCase cases[] = {
      {"read_only_removes_owner_write", 0644, 0x01, 0444},
      {"read_only_removes_every_write_bit", 0666, 0x01, 0444},
      {"read_only_keeps_execute_bits", 0775, 0x01, 0555},
      {"read_only_with_archive_and_hidden", 0664, 0x23, 0444},
      {"clear_gives_owner_write_back_only", 0444, 0x00, 0644},
      {"clear_keeps_existing_write_bits", 0660, 0x20, 0660},
      {"hidden_and_system_are_not_applied", 0600, 0x06, 0600},
      {"archive_alone_makes_a_read_only_file_writable", 0400, 0x20, 0600},
  };
  for (const AttributeCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempDirectory directory;
    const std::string path = directory.File("target");
    MakeFile(path, "hello", static_cast<mode_t>(row.modeBefore));
    // A descriptor open for reading is enough, since changing a mode depends on owning the file
    // and not on how it was opened. An ordinary user could not open the rows that start at 0400 or
    // 0444 for writing.
    const int handle = open(path.c_str(), O_RDONLY);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(SetFileAttributesByHandle(handle, row.attributes));
    close(handle);
    EXPECT_EQ(ModeOf(path), row.modeAfter);
    EXPECT_EQ(ContentOf(path), "hello");
  }
}

TEST(SetFileAttributesByHandle, MadeReadOnlyTheFileRefusesWritingUntilClearedAgain) {
  TempDirectory directory;
  const std::string path = directory.File("target");
  const FileHandle written = MakeAndOpenForWriting(path);
  ASSERT_GE(written, 3);
  ASSERT_TRUE(SetFileAttributesByHandle(written, AttributeReadOnly | AttributeArchive));
  EXPECT_EQ(OpenForWriting(path), InvalidFileHandle);
  EXPECT_EQ(LowOpen(path.c_str(), 0x8321, 0x180), -1);
  // Removing a name needs write access to the directory, not to the file, so the system alone
  // would allow this. The refusal has to come from DeleteFileA looking at the mode.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(ContentOf(path), "hello");
  // The handle opened before keeps its write access and can give the file back its own.
  ASSERT_TRUE(SetFileAttributesByHandle(written, AttributeArchive));
  EXPECT_EQ(LowClose(written), 0);
  const FileHandle handle = OpenForWriting(path);
  EXPECT_GE(handle, 3);
  EXPECT_EQ(LowClose(handle), 0);
}

TEST(SetFileAttributesByHandle, ChangesTheFileOpenedNotWhatThePathNamesLater) {
  TempDirectory directory;
  const std::string path = directory.File("target");
  const std::string moved = directory.File("moved");
  MakeFile(path, "written");
  const FileHandle handle = OpenForWriting(path);
  ASSERT_GE(handle, 3);
  // Renaming moves the name while the handle stays on the same file. The next line then makes a
  // second file at the old path, which a call that went back to the path would change by mistake.
  ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
  MakeFile(path, "swapped in", 0644);
  EXPECT_TRUE(SetFileAttributesByHandle(handle, AttributeReadOnly));
  const FileTime lastWrite{951782400};
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &lastWrite));
  EXPECT_EQ(LowClose(handle), 0);
  EXPECT_EQ(ModeOf(moved), 0444);
  EXPECT_EQ(ModeOf(path), 0644);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_NE(status.st_mtim.tv_sec, 951782400);
}

TEST(SetFileAttributesByHandle, FailsForAClosedHandle) {
  TempDirectory directory;
  const std::string path = directory.File("target");
  const FileHandle handle = MakeAndOpenForWriting(path);
  ASSERT_GE(handle, 3);
  EXPECT_EQ(LowClose(handle), 0);
  EXPECT_FALSE(SetFileAttributesByHandle(handle, AttributeReadOnly));
  EXPECT_FALSE(SetFileAttributesByHandle(InvalidFileHandle, 0));
  EXPECT_EQ(ModeOf(path), 0644);
}

// A FIFO or a device written as a target keeps its own times and permissions.
TEST(FinishingCalls, LeaveAFifoAndADeviceAsTheyAre) {
  TempDirectory directory;
  const std::string fifo = directory.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // Opening a FIFO for writing without waiting needs a reader already present, so this end stays
  // open through the loop. O_NONBLOCK lets it open before there is a writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct stat nullBefore {};
  ASSERT_EQ(stat("/dev/null", &nullBefore), 0);
  const FileTime lastWrite{951782400};
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const int32_t handle = LowOpen(path.c_str(), 0x8321, 0x180);
    ASSERT_GE(handle, 3);
    EXPECT_FALSE(SetFileTime(handle, nullptr, nullptr, &lastWrite));
    EXPECT_FALSE(SetFileAttributesByHandle(handle, AttributeReadOnly));
    FileIdentity identity{};
    EXPECT_FALSE(IdentifyOpenFile(handle, &identity));
    EXPECT_EQ(LowClose(handle), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  }
  close(reader);
}

TEST(FileIdentity, TellsOneRegularFileFromAnother) {
  TempDirectory directory;
  const std::string path = directory.File("one");
  const std::string other = directory.File("other");
  const std::string link = directory.File("link");
  MakeFile(path, "one");
  MakeFile(other, "other");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  FileIdentity byPath{};
  FileIdentity byLink{};
  FileIdentity ofOther{};
  ASSERT_TRUE(IdentifyFileAtPath(path.c_str(), &byPath));
  ASSERT_TRUE(IdentifyFileAtPath(link.c_str(), &byLink));
  ASSERT_TRUE(IdentifyFileAtPath(other.c_str(), &ofOther));
  EXPECT_EQ(byPath, byLink) << "a symbolic link is followed";
  EXPECT_NE(byPath, ofOther);
  // 0x8000 opens for reading. The handle and the path must give equal identities, which lets a
  // caller tell whether a path still names the file it holds open.
  const int32_t handle = LowOpen(path.c_str(), 0x8000, 0);
  FileIdentity byHandle{};
  ASSERT_TRUE(IdentifyOpenFile(handle, &byHandle));
  EXPECT_EQ(byHandle, byPath);
  EXPECT_EQ(LowClose(handle), 0);

  // Starts with a recognisable value, because a failed lookup must leave the result as it was; the
  // final comparison covers all the failures at once.
  FileIdentity untouched{7, 7};
  EXPECT_FALSE(IdentifyFileAtPath(directory.File("missing").c_str(), &untouched));
  EXPECT_FALSE(IdentifyFileAtPath(directory.File("").c_str(), &untouched)) << "a directory";
  EXPECT_FALSE(IdentifyFileAtPath("/dev/null", &untouched));
  EXPECT_FALSE(IdentifyFileAtPath(nullptr, &untouched));
  EXPECT_FALSE(IdentifyOpenFile(handle, &untouched)) << "closed";
  EXPECT_EQ(untouched, (FileIdentity{7, 7}));
}

// What stands at the path before DeleteFileA is called. The links point to a second file, `kept`,
// which exists for all but the dangling one.
enum class Kind {
  Missing,
  Regular,
  ReadOnlyRegular,
  Directory,
  Fifo,
  LinkToRegular,
  LinkToReadOnly,
  DanglingLink
};

struct DeleteCase {
  const char* name;
  Kind kind;
  bool deleted;
};

TEST(DeleteFileA, RemovesOnlyWritableRegularFilesAndLinks) {
  const DeleteCase cases[] = {
      {"writable_regular_file", Kind::Regular, true},
      {"missing_file_fails", Kind::Missing, false},
      {"read_only_file_stays_even_for_root", Kind::ReadOnlyRegular, false},
      {"directory_stays", Kind::Directory, false},
      {"fifo_stays", Kind::Fifo, false},
      {"link_is_removed_its_target_kept", Kind::LinkToRegular, true},
      {"link_to_read_only_file_is_removed_its_target_kept", Kind::LinkToReadOnly, true},
      {"dangling_link_is_removed", Kind::DanglingLink, true},
  };
  for (const DeleteCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempDirectory directory;
    const std::string path = directory.File("victim");
    const std::string linkTarget = directory.File("kept");
    switch (row.kind) {
      case Kind::Missing:
        break;
      case Kind::Regular:
        MakeFile(path, "hello");
        break;
      case Kind::ReadOnlyRegular:
        MakeFile(path, "hello", 0444);
        break;
      case Kind::Directory:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        break;
      case Kind::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        break;
      case Kind::LinkToRegular:
        MakeFile(linkTarget, "hello");
        ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
        break;
      case Kind::LinkToReadOnly:
        // The target's 0444 does not count: removing a link touches the link's name only, so the
        // read-only rule must not look through it.
        MakeFile(linkTarget, "hello", 0444);
        ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
        break;
      case Kind::DanglingLink:
        ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
        break;
    }
    const bool existed = Exists(path);
    EXPECT_EQ(DeleteFileA(path.c_str()), row.deleted);
    // Existence beforehand matters for the missing file: nothing was deleted, yet false && true
    // still expects nothing there. A directory gives true && true and has to remain.
    EXPECT_EQ(Exists(path), existed && !row.deleted);
    if (row.kind == Kind::ReadOnlyRegular) {
      EXPECT_EQ(ContentOf(path), "hello");
    }
    if (row.kind == Kind::LinkToRegular || row.kind == Kind::LinkToReadOnly) {
      EXPECT_EQ(ContentOf(linkTarget), "hello");
    }
  }
  EXPECT_FALSE(DeleteFileA(nullptr));
  EXPECT_FALSE(DeleteFileA(""));
}

}  // namespace
}  // namespace quillo::host
