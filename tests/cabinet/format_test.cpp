/*
 * Checks the decoders that turn raw cabinet bytes into header, folder, file and data records, and
 * the rule that tells which cabinet names are plain. The decoders get byte arrays written out in
 * file order, and their results are compared field by field. The name rule runs over a table in
 * which each row becomes a test of its own.
 */
#include "cabinet/format.h"

#include <gtest/gtest.h>

#include <string>

namespace quillo {
namespace {

// Every field holds a distinct value, so a field decoded from the wrong offset or with the
// wrong width shows.
TEST(Format, HeaderFieldsComeFromTheirOffsets) {
  const uint8_t bytes[HeaderSize] = {
      'M',  'S',  'C',  'F',               // signature
      0x01, 0x02, 0x03, 0x04,              // reserved1
      0x11, 0x12, 0x13, 0x14,              // cabinetSize
      0x21, 0x22, 0x23, 0x24,              // reserved2
      0x31, 0x32, 0x33, 0x34,              // firstFileOffset
      0x41, 0x42, 0x43, 0x44,              // reserved3
      0x03, 0x01,                          // versionMinor, versionMajor
      0x51, 0x52, 0x61, 0x62, 0x71, 0x72,  // folderCount, fileCount, flags
      0x81, 0x82, 0x91, 0x92,              // setId, cabinetIndex
  };
  // Fields of several bytes are little-endian: 0x11, 0x12, 0x13, 0x14 at cabinetSize have to give
  // 0x14131211.
  const CFHEADER header = DecodeHeader(bytes);
  EXPECT_EQ(header.signature, CabinetSignature);
  EXPECT_EQ(header.reserved1, 0x04030201u);
  EXPECT_EQ(header.cabinetSize, 0x14131211u);
  EXPECT_EQ(header.reserved2, 0x24232221u);
  EXPECT_EQ(header.firstFileOffset, 0x34333231u);
  EXPECT_EQ(header.reserved3, 0x44434241u);
  EXPECT_EQ(header.versionMinor, 0x03);
  EXPECT_EQ(header.versionMajor, 0x01);
  // The major version goes in the high byte, so minor 3 and major 1 give 0x0103.
  EXPECT_EQ(header.VersionWord(), CabinetVersion);
  EXPECT_EQ(header.folderCount, 0x5251);
  EXPECT_EQ(header.fileCount, 0x6261);
  EXPECT_EQ(header.flags, 0x7271);
  EXPECT_EQ(header.setId, 0x8281);
  EXPECT_EQ(header.cabinetIndex, 0x9291);
}

TEST(Format, FolderFileAndDataFieldsComeFromTheirOffsets) {
  // The last byte of each field has its top bit set. The bytes 0x11, 0x92 have to give 0x9211,
  // which would turn negative in a signed 16-bit field.
  const uint8_t folderBytes[FolderFixedSize] = {0x01, 0x02, 0x03, 0x84, 0x11, 0x92, 0x21, 0xA2};
  const CFFOLDER folder = DecodeFolder(folderBytes);
  EXPECT_EQ(folder.firstBlockOffset, 0x84030201u);
  EXPECT_EQ(folder.blockCount, 0x9211);
  EXPECT_EQ(folder.compressionType, 0xA221);

  const uint8_t fileBytes[FileFixedSize] = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14,
                                            0xFD, 0xFF, 0x31, 0x32, 0x41, 0x42, 0x51, 0x52};
  const CFFILE file = DecodeFile(fileBytes);
  EXPECT_EQ(file.fileSize, 0x04030201u);
  EXPECT_EQ(file.folderOffset, 0x14131211u);
  // The bytes 0xFD, 0xFF give 0xFFFD, a marker for a file continued from an earlier cabinet and
  // not the number of a folder.
  EXPECT_EQ(file.folderIndex, ContinuedFromPrev);
  EXPECT_EQ(file.date, 0x3231);
  EXPECT_EQ(file.time, 0x4241);
  EXPECT_EQ(file.attributes, 0x5251);

  const uint8_t dataBytes[DataFixedSize] = {0x60, 0x62, 0x62, 0x00, 0x03, 0x80, 0x00, 0x90};
  const CFDATA data = DecodeData(dataBytes);
  EXPECT_EQ(data.checksum, 0x00626260u);
  EXPECT_EQ(data.compressedSize, 0x8003);
  EXPECT_EQ(data.uncompressedSize, 0x9000);
}

struct CabinetNameCase {
  const char* name;
  const char* text;
  bool plain;
};

class CabinetName : public ::testing::TestWithParam<CabinetNameCase> {};

TEST_P(CabinetName, IsPlainOnlyWhenItStaysInTheDirectory) {
  EXPECT_EQ(IsPlainCabinetName(GetParam().text), GetParam().plain);
}

// Dots are refused as a whole name, not as part of one: "." and ".." fail while "..." and
// "..cab.." pass. A backslash counts as a separator just as a slash does, and a slash at the very
// end is enough to refuse a name. The first field becomes part of the test's name, where
// GoogleTest takes letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, CabinetName,
    ::testing::Values(CabinetNameCase{"Plain", "cab2.cab", true},
                      CabinetNameCase{"OneCharacter", "c", true},
                      CabinetNameCase{"WithDotsInside", "..cab..", true},
                      CabinetNameCase{"ThreeDots", "...", true},
                      CabinetNameCase{"Empty", "", false}, CabinetNameCase{"Dot", ".", false},
                      CabinetNameCase{"DotDot", "..", false},
                      CabinetNameCase{"UpAndAcross", "../elsewhere/cab2.cab", false},
                      CabinetNameCase{"IntoASubdirectory", "sub/cab2.cab", false},
                      CabinetNameCase{"Absolute", "/dev/stdin", false},
                      CabinetNameCase{"WithATrailingSlash", "cab2.cab/", false},
                      CabinetNameCase{"WithABackslash", "sub\\cab2.cab", false},
                      CabinetNameCase{"UpWithBackslashes", "..\\cab2.cab", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo
