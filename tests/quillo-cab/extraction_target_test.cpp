// Files written below a directory: complete or not at all, never through a symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quillo-cab/extraction_target.h"
#include "tests/support/workspace.h"

namespace quillo::cabtool {
namespace {

using Components = std::vector<std::string>;
using test::InspectFile;
using test::ReadWholeFile;
using test::TempDir;
using test::TreeContents;
using test::WriteWholeFile;

// Exercises ExtractionTarget on a real temporary directory, where Begin starts a file at a list of
// path components, Write adds its bytes and Commit puts it in place. The fixture opens a target
// for each test, and its Write helper runs the whole sequence and turns the outcome into a string.
// Most tests compare or search that string, then read the disk back through the test support
// functions. Tests that stop before Commit or need another top directory call the steps
// themselves. Counting the entries of the tree shows whether a temporary file was left behind.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class ExtractionTargetTest : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a target that did
  // not open.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(target_.Open(dir_.path(), &error)) << error;
  }

  // Writes `text` at `components`; the commit's error, or "" on success.
  std::string Write(const Components& components, const std::string& text, bool keep = false,
                    bool readOnly = false, bool hasTime = false, int64_t time = 0) {
    ExtractionTarget::File file;
    std::string error;
    // The prefix tells a refusal by Begin from one by Commit, whose text is returned bare.
    if (!target_.Begin(components, &file, &error)) return "begin: " + error;
    if (!file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size())) return "write";
    if (!file.Commit(hasTime, time, readOnly, keep, &error)) return error;
    return "";
  }

  // Declared before the target, so it is destroyed after it and the directory outlives the target
  // using it.
  TempDir dir_;
  ExtractionTarget target_;
};

TEST_F(ExtractionTargetTest, CreatesMissingDirectoriesAndTheFile) {
  EXPECT_EQ(Write({"a", "b", "c.txt"}, "hello"), "");
  EXPECT_EQ(ReadWholeFile(dir_ / "a/b/c.txt"), Bytes("hello"));
  EXPECT_EQ(TreeContents(dir_.path()).size(), 3u);  // a, a/b, a/b/c.txt: no temporary left
}

TEST_F(ExtractionTargetTest, TopDirectoryIsCreatedWhenMissing) {
  ExtractionTarget nested;
  std::string error;
  ASSERT_TRUE(nested.Open(dir_ / "new/deeper", &error)) << error;
  ExtractionTarget::File file;
  ASSERT_TRUE(nested.Begin({"x"}, &file, &error)) << error;
  // Nothing was written before this commit, so an empty file must appear too.
  ASSERT_TRUE(file.Commit(false, 0, false, false, &error)) << error;
  EXPECT_TRUE(InspectFile(dir_ / "new/deeper/x").exists);
}

TEST_F(ExtractionTargetTest, ReplacesAnExistingFileOnlyWhenComplete) {
  ASSERT_TRUE(WriteWholeFile(dir_ / "f", Bytes("old")));
  {
    // The inner scope ends the file's life without a Commit, which is how an extraction is
    // abandoned.
    ExtractionTarget::File file;
    std::string error;
    ASSERT_TRUE(target_.Begin({"f"}, &file, &error));
    ASSERT_TRUE(file.Write(reinterpret_cast<const uint8_t*>("new!"), 4));
    // The new bytes are already written, yet a reader must still see the old content until Commit.
    EXPECT_EQ(ReadWholeFile(dir_ / "f"), Bytes("old"));
  }  // abandoned
  EXPECT_EQ(ReadWholeFile(dir_ / "f"), Bytes("old"));
  EXPECT_EQ(TreeContents(dir_.path()).size(), 1u);
  EXPECT_EQ(Write({"f"}, "new!"), "");
  EXPECT_EQ(ReadWholeFile(dir_ / "f"), Bytes("new!"));
}

TEST_F(ExtractionTargetTest, KeepLeavesAnExistingFile) {
  ASSERT_TRUE(WriteWholeFile(dir_ / "f", Bytes("old")));
  EXPECT_TRUE(target_.Exists({"f"}));
  EXPECT_FALSE(target_.Exists({"g"}));
  EXPECT_FALSE(target_.Exists({"none", "g"}));
  // No "begin: " prefix: the refusal comes from Commit, after the bytes were accepted.
  EXPECT_EQ(Write({"f"}, "new", /*keep=*/true), "exists, kept");
  EXPECT_EQ(ReadWholeFile(dir_ / "f"), Bytes("old"));
  // One entry means that neither a temporary file nor the directory "none" asked about above was
  // created.
  EXPECT_EQ(TreeContents(dir_.path()).size(), 1u);
}

TEST_F(ExtractionTargetTest, NeverFollowsALinkToADirectory) {
  TempDir outside;
  ASSERT_EQ(symlink(outside.path().c_str(), (dir_ / "link").c_str()), 0);
  const std::string error = Write({"link", "escaped.txt"}, "x");
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_TRUE(TreeContents(outside.path()).empty());
  EXPECT_FALSE(target_.Exists({"link", "escaped.txt"}));
}

TEST_F(ExtractionTargetTest, ReplacesALinkAtTheFileItselfInsteadOfWritingThroughIt) {
  TempDir outside;
  ASSERT_TRUE(WriteWholeFile(outside / "victim", Bytes("precious")));
  ASSERT_EQ(symlink((outside / "victim").c_str(), (dir_ / "f").c_str()), 0);
  EXPECT_EQ(Write({"f"}, "new"), "");
  EXPECT_EQ(ReadWholeFile(outside / "victim"), Bytes("precious"));
  struct stat status {};
  // lstat looks at the entry itself; stat would follow a surviving link and report the regular
  // file behind it.
  ASSERT_EQ(lstat((dir_ / "f").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(ExtractionTargetTest, AFileWhereADirectoryIsNeeded) {
  ASSERT_TRUE(WriteWholeFile(dir_ / "a", Bytes("file")));
  const std::string error = Write({"a", "b"}, "x");
  EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(dir_ / "a"), Bytes("file"));
}

// The cause names the path of the file in the way, from the top directory, whatever its depth.
TEST_F(ExtractionTargetTest, AFileWhereADirectoryIsNeededIsNamedByItsPath) {
  ASSERT_EQ(Write({"f"}, "top"), "");
  EXPECT_EQ(Write({"f", "g"}, "x"), "begin: f is not a directory");
  ASSERT_EQ(Write({"d", "e", "f"}, "deep"), "");
  // Of five components the third is the obstacle, so the path stops there and leaves out g and h.
  EXPECT_EQ(Write({"d", "e", "f", "g", "h"}, "x"), "begin: d/e/f is not a directory");
  EXPECT_EQ(ReadWholeFile(dir_ / "f"), Bytes("top"));
  EXPECT_EQ(ReadWholeFile(dir_ / "d/e/f"), Bytes("deep"));
}

TEST_F(ExtractionTargetTest, ADirectoryInTheWayOfTheFile) {
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0755), 0);
  const std::string error = Write({"d"}, "x");
  EXPECT_NE(error.find("directory"), std::string::npos) << error;
  // The one entry is d itself, so the failed write left nothing beside it.
  EXPECT_EQ(TreeContents(dir_.path()).size(), 1u);
}

TEST_F(ExtractionTargetTest, TimeAndReadOnlyAreApplied) {
  const int64_t time = test::UtcSeconds(2020, 2, 29, 13, 14, 16);
  EXPECT_EQ(Write({"ro"}, "x", false, /*readOnly=*/true, true, time), "");
  EXPECT_EQ(Write({"rw"}, "x", false, false, true, time), "");
  const test::FileState readOnly = InspectFile(dir_ / "ro");
  const test::FileState writable = InspectFile(dir_ / "rw");
  EXPECT_EQ(readOnly.lastWrite, time);
  EXPECT_FALSE(readOnly.anyWritable());
  EXPECT_TRUE(writable.ownerWritable());
  // The mask 0111 covers the execute bits of owner, group and others.
  EXPECT_EQ(writable.mode & 0111, 0u);
}

TEST_F(ExtractionTargetTest, NamesDifferingInCaseAreSeparateFiles) {
  // Needs a case-sensitive file system under the temporary directory; elsewhere the second write
  // would replace the first.
  EXPECT_EQ(Write({"Read.me"}, "upper"), "");
  EXPECT_EQ(Write({"read.me"}, "lower"), "");
  EXPECT_EQ(ReadWholeFile(dir_ / "Read.me"), Bytes("upper"));
  EXPECT_EQ(ReadWholeFile(dir_ / "read.me"), Bytes("lower"));
}

}  // namespace
}  // namespace quillo::cabtool
