// The built program, run as a user runs it, in a temporary directory: every case checks the
// exit code 0, that nothing was printed, that nothing but the target changed, and the target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/workspace.h"
#include "tests/support/cabinet_builder.h"

namespace quillo {
namespace {

using test::Bytes;
using test::SetFile;
using test::SetFolder;
using test::TypeMszip;
using test::TypeStored;

constexpr uint16_t ReadOnly = 0x01;
constexpr uint16_t Archive = 0x20;
constexpr uint16_t RunAfter = 0x40;

// 44 is 2024 less 1980. The year starts at bit 9, the month at bit 5 and the day at bit 0, which
// gives 22528 + 32 + 1 = 22561.
constexpr uint16_t DefaultDate = (44 << 9) | (1 << 5) | 1;  // 2024-01-01
constexpr uint16_t DefaultTime = 12 << 11;                  // 12:00:00
constexpr uint16_t LeapDayDate = (44 << 9) | (2 << 5) | 29;
// Seconds are stored halved, so 16 becomes 8 and only even seconds can be expected back exactly.
constexpr uint16_t AfternoonTime = (13 << 11) | (14 << 5) | (16 / 2);  // 13:14:16
// Month 0 names no date, so there is no stored time to apply to the target.
constexpr uint16_t MonthZeroDate = (44 << 9) | (0 << 5) | 1;
constexpr int64_t EarlierSeconds = 1000000000;  // 2001-09-09: the pre-existing target's time

// The outcome at the target path.
enum class Outcome {
  Absent,     // no file there
  Unchanged,  // exactly as before the run (or still absent)
  Extracted,  // the bytes, time and write permission given
};

// Cannot be mistaken for a stored time, since DOS dates begin in 1980, well after second -1.
constexpr int64_t TimeOfWriting = -1;  // lastWrite: set while the program ran, not stored

// What one case asks of the test body. `target` is kept apart from the third argument because the
// two may be spelled differently: "./sub//one.cab" is passed to the program, while "sub/one.cab"
// is the key removed from the directory contents before they are compared.
struct Scenario {
  std::vector<std::string> arguments;
  std::string target = "out";    // relative to the workspace: inspected, and allowed to change
  std::string workingDirectory;  // relative to the workspace; empty: the workspace itself
  Outcome outcome = Outcome::Extracted;
  // The bytes, the time and the write permission are looked at only when the outcome is Extracted.
  Bytes bytes;
  int64_t lastWrite = 0;
  bool writable = true;
  bool waitingInput = false;  // standard input a pipe that never delivers a byte
};

// A run that waits for ever is a failure of its own; no case takes nearly this long.
constexpr int TimeLimitSeconds = 20;

// The target relative to the workspace, or an absolute path outside it.
std::string TargetPath(const test::TempDir& workspace, const std::string& target) {
  return !target.empty() && target[0] == '/' ? target : workspace / target;
}

// Leaves the other fields at their defaults, so a case sets only what differs, such as `target` or
// `workingDirectory`.
Scenario Expecting(Outcome outcome, std::vector<std::string> arguments) {
  Scenario scenario;
  scenario.outcome = outcome;
  scenario.arguments = std::move(arguments);
  return scenario;
}

// The default time is DefaultDate and DefaultTime in seconds, the same stamp Stored gives a file.
// Change one and the other has to follow.
Scenario Extracting(std::vector<std::string> arguments, Bytes bytes,
                    int64_t lastWrite = test::UtcSeconds(2024, 1, 1, 12, 0, 0),
                    bool writable = true) {
  Scenario scenario = Expecting(Outcome::Extracted, std::move(arguments));
  scenario.bytes = std::move(bytes);
  scenario.lastWrite = lastWrite;
  scenario.writable = writable;
  return scenario;
}

// ADD_FAILURE does not stop the case: it still answers its scenario, and the test body then ends
// at HasFailure before the program is run.
void Put(const std::string& path, const Bytes& bytes) {
  if (!test::WriteWholeFile(path, bytes)) ADD_FAILURE() << "cannot write " << path;
}

// A target that exists before the run, with its own bytes, time and permissions.
void PutPreexistingTarget(const std::string& path, mode_t mode = 0644) {
  // 5000 bytes are far more than the 6 of Alpha, so a target that was overwritten but not
  // truncated would show. The mode is set last, because an ordinary user could no longer write to
  // a file of mode 0444.
  Put(path, test::ToBytes(std::string(5000, 'o')));
  if (!test::SetFileLastWrite(path, EarlierSeconds) || chmod(path.c_str(), mode) != 0) {
    ADD_FAILURE() << "cannot prepare " << path;
  }
}

// The attributes come before the date and time here, unlike in SetFile, because more cases change
// them alone.
SetFile Stored(const std::string& name, Bytes data, uint16_t attributes = Archive,
               uint16_t date = DefaultDate, uint16_t time = DefaultTime) {
  return SetFile{name, std::move(data), date, time, attributes};
}

// Puts all files in one folder and takes only the first cabinet built, so the contents have to fit
// in one.
Bytes CabinetOf(std::vector<SetFile> files, uint16_t type = TypeStored) {
  SetFolder folder;
  folder.compressionType = type;
  folder.files = std::move(files);
  return test::BuildSet({folder}).front().bytes;
}

const Bytes Alpha = test::ToBytes("alpha\n");
Bytes Big() {
  // Called once for the cabinet and again for the expected bytes, so the cases rely on equal
  // arguments giving equal data. 90000 bytes need three blocks of 32768.
  return test::RandomBytes(90000, 3);
}

// One MSZIP folder over two cabinets, cabinet1.cab and cabinet2.cab: first.txt lies in the
// first only, big.bin begins in the first and runs on into the second across a split block,
// last.txt lies in the second only.
void PutSpanningSet(const std::string& directory, bool withSecond = true) {
  // The three files make 98000 bytes, just under three blocks of 32768. With two block parts to a
  // cabinet, the first holds block one and the start of block two, the second the rest. last.txt
  // begins at byte 95000, inside block three, and so lies wholly in the second cabinet.
  SetFolder folder;
  folder.compressionType = TypeMszip;
  folder.files = {Stored("first.txt", test::TextBytes(5000, 2)), Stored("big.bin", Big()),
                  Stored("last.txt", test::TextBytes(3000, 4))};
  test::SetOptions options;
  options.blocksPerCabinet = 2;
  std::vector<test::BuiltCabinet> cabinets = test::BuildSet({folder}, options);
  if (cabinets.size() != 2) ADD_FAILURE() << "the set has " << cabinets.size() << " cabinets";
  // Dropped only after the set is built, so the first cabinet still names a next one that is not
  // there.
  if (!withSecond) cabinets.resize(1);
  if (!test::WriteToDirectory(cabinets, directory)) ADD_FAILURE() << "cannot write the set";
}

// A cabinet whose only block fails its checksum.
void PutDamagedCabinet(const std::string& path) {
  std::vector<test::CabinetBuilder> set =
      test::DescribeSet({SetFolder{TypeMszip, {}, {Stored("a.txt", test::TextBytes(20000, 5))}}});
  // 20000 bytes fit in one block, so no part of a.txt can be decoded from a good block first. The
  // change is made to the description, before Build turns it into bytes.
  set.front().folders().front().blocks.front().checksum = test::Checksum::Wrong;
  Put(path, set.front().Build());
}

// A relative path to `name` of exactly `length` characters.
std::string PaddedPath(const std::string& name, size_t length) {
  // The padding does not change which file is named. For "out" and 255, 126 pairs of "./" give 252
  // characters and the name fills the rest. For 256 the same pairs leave one character over, which
  // the second loop fills with a slash.
  std::string path;
  while (path.size() + name.size() + 2 <= length)
    path += "./";
  while (path.size() + name.size() < length)
    path += "/";
  return path + name;
}

// A set whose first block is split between cabinet1.cab and cabinet2.cab, holding a.txt (100
// bytes) and other.bin, changed by `change` before it is written.
void PutSplitFirstBlockSet(const std::string& directory,
                           void (*change)(std::vector<test::CabinetBuilder>& set)) {
  // One block part to a cabinet leaves only the start of the first block in cabinet1.cab, so even
  // the 100 bytes of a.txt cannot be decoded without the next cabinet. That is what makes such a
  // small file depend on how the cabinets are joined.
  SetFolder folder;
  folder.compressionType = TypeMszip;
  folder.files = {Stored("a.txt", test::TextBytes(100, 6)), Stored("other.bin", Big())};
  test::SetOptions options;
  options.blocksPerCabinet = 1;
  std::vector<test::CabinetBuilder> set = test::DescribeSet({folder}, options);
  if (set.size() < 2) ADD_FAILURE() << "the set has " << set.size() << " cabinets";
  change(set);
  for (size_t i = 0; i < set.size(); ++i)
    Put(directory + "/" + test::SetCabinetName(options, i), set[i].Build());
}

// `prepare` is a plain function pointer, so its lambdas capture nothing and get the workspace as
// an argument. They create files by full path, while the program's arguments are mostly relative
// to its working directory.
struct Case {
  const char* name;
  Scenario (*prepare)(const std::string& workspace);
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

const Case Cases[] = {
    // ---- The command line ----
    {"NoWordsDoNothing",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       PutPreexistingTarget(w + "/out");
       return Expecting(Outcome::Unchanged, {});
     }},
    {"OnlyACabinetPathWritesNothing",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       return Expecting(Outcome::Absent, {"one.cab"});
     }},
    {"NoTargetPathWritesNothing",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       Scenario s = Expecting(Outcome::Absent, {"one.cab", "a.txt"});
       // A program that fell back on the stored name would write here, so this is the path to
       // inspect rather than "out".
       s.target = "a.txt";
       return s;
     }},
    {"WordsAfterTheThirdAreIgnored",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       return Extracting({"one.cab", "a.txt", "out", "b.txt", "more"}, Alpha);
     }},
    {"RunsOfSpacesSeparateAsOne",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       // The first argument holds two words and spaces around them, so words are told apart by the
       // spaces in the whole command line, not by where one argument ends.
       return Extracting({"   one.cab    a.txt  ", "  out   "}, Alpha);
     }},
    {"TabBelongsToTheWord",
     [](const std::string& w) {
       // The second file, "a", is a decoy. If a tab separated words, they would be one.cab, a and
       // b.txt, and the large file would land in b.txt.
       Put(w + "/one.cab", CabinetOf({Stored("a\tb.txt", Alpha), Stored("a", Big())}));
       return Extracting({"one.cab", "a\tb.txt", "out"}, Alpha);
     }},
    {"QuotedPathNamesNoFile",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       PutPreexistingTarget(w + "/out");
       // The quotes stay part of the word, so the program looks for a file whose name contains
       // them and finds none.
       return Expecting(Outcome::Unchanged, {"\"one.cab\"", "a.txt", "out"});
     }},
    {"WordOf255CharactersIsUsed",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       return Extracting({"one.cab", "a.txt", PaddedPath("out", 255)}, Alpha);
     }},
    {"WordOf256CharactersAbandonsTheRun",
     [](const std::string& w) {
       // A damaged cabinet would have the target deleted: nothing at all happens instead.
       PutDamagedCabinet(w + "/one.cab");
       PutPreexistingTarget(w + "/out");
       return Expecting(Outcome::Unchanged, {"one.cab", "a.txt", PaddedPath("out", 256)});
     }},
    {"TargetNamingTheCabinetLeavesItAlone",
     [](const std::string& w) {
       mkdir((w + "/sub").c_str(), 0755);
       Put(w + "/sub/one.cab", CabinetOf({Stored("a.txt", Big())}));
       // Another spelling of the cabinet's own path. Opening it for writing would empty the
       // cabinet being read, so the two have to be recognised as one file.
       Scenario s = Expecting(Outcome::Unchanged, {"sub/one.cab", "a.txt", "./sub//one.cab"});
       s.target = "sub/one.cab";
       return s;
     }},
    {"EnormousCommandLineDoesNothing",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       // Twelve words of 100000 characters make 1.2 million in all, while each stays under the 128
       // KiB Linux allows for a single argument, so the program does get started.
       std::vector<std::string> arguments(12, std::string(100000, 'w'));
       return Expecting(Outcome::Absent, arguments);
     }},

    // ---- Choosing the file ----
    {"UnmatchedNameLeavesTheTargetUntouched",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       PutPreexistingTarget(w + "/out");
       // Shows that the target is not opened, and so not truncated, before some stored name has
       // matched.
       return Expecting(Outcome::Unchanged, {"one.cab", "b.txt", "out"});
     }},
    {"CapitalsMatchALowerCaseStoredName",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("b.txt", Big()), Stored("a.txt", Alpha)}));
       // b.txt stands first with other contents, so taking the first file instead of the matching
       // one would give the wrong bytes.
       return Extracting({"one.cab", "A.TXT", "out"}, Alpha);
     }},
    {"BytesAbove0x7FAreNotFolded",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("\xE4.txt", Alpha)}));
       // The two bytes differ by 0x20, just as "a" and "A" do, and are a case pair in Latin-1.
       // Only the ASCII letters may be folded.
       return Expecting(Outcome::Absent, {"one.cab", "\xC4.txt", "out"});
     }},
    {"FolderPartMustBeNamed",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("sub\\readme.txt", Alpha)}));
       return Expecting(Outcome::Absent, {"one.cab", "readme.txt", "out"});
     }},
    {"StoredFolderPartIsNotCreated",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("sub\\readme.txt", Alpha)}));
       return Extracting({"one.cab", "SUB\\README.TXT", "out"}, Alpha);
     }},
    {"NotACabinetLeavesTheTargetAlone",
     [](const std::string& w) {
       Put(w + "/one.cab", test::ToBytes("just text, no cabinet at all\n"));
       PutPreexistingTarget(w + "/out");
       return Expecting(Outcome::Unchanged, {"one.cab", "a.txt", "out"});
     }},

    // ---- Writing and finishing the target ----
    {"MszipFileIsDecoded",
     [](const std::string& w) {
       Put(w + "/one.cab",
           CabinetOf({Stored("t.txt", test::TextBytes(70000, 9)), Stored("a.txt", Alpha)},
                     TypeMszip));
       // 70000 bytes are three MSZIP blocks, so decoding has to carry on across two block
       // boundaries.
       return Extracting({"one.cab", "t.txt", "out"}, test::TextBytes(70000, 9));
     }},
    {"LongerTargetIsTruncated",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}, TypeMszip));
       PutPreexistingTarget(w + "/out");
       return Extracting({"one.cab", "a.txt", "out"}, Alpha);
     }},
    {"TwoMatchesLeaveTheLast",
     [](const std::string& w) {
       // The first match is writable, since ReadOnly * 0 adds no bit, so the second can open the
       // same target again. It is much shorter, 6 bytes after 90000, so the result also depends on
       // truncation, and it has a stamp of its own to tell the two apart.
       Put(w + "/one.cab",
           CabinetOf({Stored("dup.txt", Big(), Archive | ReadOnly * 0),
                      Stored("DUP.TXT", Alpha, Archive, LeapDayDate, AfternoonTime)},
                     TypeMszip));
       return Extracting({"one.cab", "dup.txt", "out"}, Alpha,
                         test::UtcSeconds(2024, 2, 29, 13, 14, 16));
     }},
    {"ReadOnlyFirstMatchStopsTheSecondAndStays",
     [](const std::string& w) {
       // The second open fails, and the read-only first one cannot be deleted.
       Put(w + "/one.cab",
           CabinetOf({Stored("dup.txt", Alpha, ReadOnly), Stored("DUP.TXT", Big(), Archive)}));
       return Extracting({"one.cab", "dup.txt", "out"}, Alpha,
                         test::UtcSeconds(2024, 1, 1, 12, 0, 0), false);
     }},
    {"ReadOnlyResultHasItsStoredTime",
     [](const std::string& w) {
       Put(w + "/one.cab",
           CabinetOf({Stored("a.txt", Alpha, ReadOnly | Archive, LeapDayDate, AfternoonTime)}));
       return Extracting({"one.cab", "a.txt", "out"}, Alpha,
                         test::UtcSeconds(2024, 2, 29, 13, 14, 16), false);
     }},
    {"InvalidStoredDateKeepsTheTimeOfWriting",
     [](const std::string& w) {
       Put(w + "/one.cab",
           CabinetOf({Stored("a.txt", Alpha, ReadOnly, MonthZeroDate, AfternoonTime)}));
       // The refused date does not hold up the rest: the stored read-only attribute is still
       // applied.
       return Extracting({"one.cab", "a.txt", "out"}, Alpha, TimeOfWriting, false);
     }},
    {"RunAfterExtractIsNotApplied",
     [](const std::string& w) {
       // If the script were run it would create the file "ran", which the comparison of everything
       // but the target would reveal.
       const Bytes script = test::ToBytes("#!/bin/sh\ntouch " + w + "/ran\n");
       Put(w + "/one.cab", CabinetOf({Stored("run.sh", script, RunAfter | Archive)}));
       return Extracting({"one.cab", "run.sh", "out"}, script);
     }},
    {"ReadOnlyTargetIsNeitherReplacedNorDeleted",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       // Root may write to a file of mode 0444, so when the tests run as root this outcome cannot
       // come from a failing open alone.
       PutPreexistingTarget(w + "/out", 0444);
       return Expecting(Outcome::Unchanged, {"one.cab", "a.txt", "out"});
     }},
    {"DamagedCabinetDeletesAPreexistingTarget",
     [](const std::string& w) {
       PutDamagedCabinet(w + "/one.cab");
       // The opposite of the overlong word above: here the target is opened and written before the
       // block fails, so its old contents are lost and the failed run removes it.
       PutPreexistingTarget(w + "/out");
       return Expecting(Outcome::Absent, {"one.cab", "a.txt", "out"});
     }},

    // ---- Targets that are no regular file ----
    {"FifoTargetWithoutAReaderIsRefusedAtOnce",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Big())}));
       // An ordinary open for writing waits until a FIFO has a reader, and none ever comes here.
       // Such a wait would end only at the time limit and be reported as one.
       if (mkfifo((w + "/out").c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo";
       return Expecting(Outcome::Unchanged, {"one.cab", "a.txt", "out"});
     }},
    {"DirectoryTargetIsRefusedAndStays",
     [](const std::string& w) {
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha)}));
       if (mkdir((w + "/out").c_str(), 0755) != 0) ADD_FAILURE() << "mkdir";
       return Expecting(Outcome::Unchanged, {"one.cab", "a.txt", "out"});
     }},
    {"DeviceTargetTakesTheBytesButNoTimeNorAttributes",
     [](const std::string& w) {
       // A copy of /dev/null where the system lets us make one; else /dev/null itself.
       std::string device = "/dev/null";
       // Making a device node needs root. Root gets a private copy because a program that wrongly
       // deleted or changed its target could really harm /dev/null; other users have no permission
       // to do so.
       if (getuid() == 0) {
         device = "null";
         if (mknod((w + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           ADD_FAILURE() << "mknod";
         }
       }
       Put(w + "/one.cab", CabinetOf({Stored("a.txt", Alpha, ReadOnly, LeapDayDate)}));
       Scenario s = Expecting(Outcome::Unchanged, {"one.cab", "a.txt", device});
       s.target = device;
       return s;
     }},

    // ---- Cabinet sets ----
    {"FileBegunInAnEarlierCabinetIsNotExtracted",
     [](const std::string& w) {
       PutSpanningSet(w);
       PutPreexistingTarget(w + "/out");
       // Opened on its own, the second cabinet has only the later part of big.bin, so there is no
       // beginning to decode from.
       return Expecting(Outcome::Unchanged, {"cabinet2.cab", "big.bin", "out"});
     }},
    {"FileInALaterCabinetIsNotReached",
     [](const std::string& w) {
       PutSpanningSet(w);
       PutPreexistingTarget(w + "/out");
       return Expecting(Outcome::Unchanged, {"cabinet1.cab", "last.txt", "out"});
     }},
    {"NextCabinetIsFoundBesideAnAbsolutePath",
     [](const std::string& w) {
       mkdir((w + "/cabs").c_str(), 0755);
       mkdir((w + "/elsewhere").c_str(), 0755);
       PutSpanningSet(w + "/cabs");
       Scenario s = Extracting({w + "/cabs/cabinet1.cab", "big.bin", w + "/out"}, Big());
       // The working directory holds no cabinet, so the next one is found only if it is looked for
       // in the directory of the first.
       s.workingDirectory = "elsewhere";
       return s;
     }},
    {"NextCabinetIsFoundBesideARelativePath",
     [](const std::string& w) {
       mkdir((w + "/cabs").c_str(), 0755);
       PutSpanningSet(w + "/cabs");
       return Extracting({"cabs/cabinet1.cab", "big.bin", "out"}, Big());
     }},
    {"MissingNextCabinetDeletesThePartialTarget",
     [](const std::string& w) {
       PutSpanningSet(w, false);
       // big.bin starts in the first cabinet, so the target has been opened by the time the second
       // is missed. Nothing of the partial file may remain.
       return Expecting(Outcome::Absent, {"cabinet1.cab", "big.bin", "out"});
     }},
    {"NextCabinetThatIsAFifoIsMissingWithoutWaiting",
     [](const std::string& w) {
       PutSpanningSet(w, false);
       if (mkfifo((w + "/cabinet2.cab").c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo";
       return Expecting(Outcome::Absent, {"cabinet1.cab", "big.bin", "out"});
     }},
    {"NextCabinetLeadingToStandardInputIsMissingWithoutWaiting",
     [](const std::string& w) {
       PutSpanningSet(w, false);
       if (symlink("/dev/stdin", (w + "/cabinet2.cab").c_str()) != 0) ADD_FAILURE() << "symlink";
       // The link leads to the program's own standard input, which the scenario makes a pipe that
       // stays silent. Reading it as a cabinet would last until the time limit.
       Scenario s = Expecting(Outcome::Absent, {"cabinet1.cab", "big.bin", "out"});
       s.waitingInput = true;
       return s;
     }},
    {"LaterCabinetOfTheSetAsTargetIsNeitherWrittenNorDeleted",
     [](const std::string& w) {
       PutSpanningSet(w);
       Scenario s = Expecting(Outcome::Unchanged, {"cabinet1.cab", "big.bin", "cabinet2.cab"});
       s.target = "cabinet2.cab";
       return s;
     }},
    {"LaterCabinetOfTheSetIsNotWrittenForAFileBeforeIt",
     [](const std::string& w) {
       PutSpanningSet(w);
       // first.txt needs nothing from the second cabinet, yet the target is still refused. The
       // check therefore has to look along the whole set before writing, not just at the cabinets
       // the extraction opens.
       Scenario s = Expecting(Outcome::Unchanged, {"cabinet1.cab", "first.txt", "./cabinet2.cab"});
       s.target = "cabinet2.cab";
       return s;
     }},
    {"CabinetOfTheSameNameElsewhereMayBeTheTarget",
     [](const std::string& w) {
       mkdir((w + "/copy").c_str(), 0755);
       PutSpanningSet(w);
       // Same name and same bytes in another directory: this is not a file of the set being read,
       // so writing to it is allowed.
       PutSpanningSet(w + "/copy");
       Scenario s =
           Extracting({"cabinet1.cab", "first.txt", "copy/cabinet2.cab"}, test::TextBytes(5000, 2));
       s.target = "copy/cabinet2.cab";
       return s;
     }},
    {"FileSplitBetweenCabinetsIsExtracted",
     [](const std::string& w) {
       PutSplitFirstBlockSet(w, [](std::vector<test::CabinetBuilder>&) {});
       return Extracting({"cabinet1.cab", "a.txt", "out"}, test::TextBytes(100, 6));
     }},
    {"FileNotMarkedAsRunningOnIsNotFollowedIntoTheNextCabinet",
     [](const std::string& w) {
       // a.txt claims to lie in this cabinet alone, and the next one lists only other.bin.
       PutSplitFirstBlockSet(w, [](std::vector<test::CabinetBuilder>& set) {
         // A file that runs on has a reserved value in place of its folder index. Setting the
         // index to 0 makes the record say that a.txt lies wholly in this cabinet's first folder,
         // although its only block is cut off.
         set[0].files()[0].folderIndex = 0;
         set[1].files().pop_front();
       });
       return Expecting(Outcome::Absent, {"cabinet1.cab", "a.txt", "out"});
     }},
    {"NextCabinetWhoseRecordDoesNotContinueTheFileIsRefused",
     [](const std::string& w) {
       // The reverse of the case above: the first cabinet says that a.txt runs on, but the second
       // lists it as an ordinary file of folder 0 instead of one continued from before.
       PutSplitFirstBlockSet(
           w, [](std::vector<test::CabinetBuilder>& set) { set[1].files()[0].folderIndex = 0; });
       return Expecting(Outcome::Absent, {"cabinet1.cab", "a.txt", "out"});
     }},
    {"NextCabinetNameLeavingTheDirectoryIsNotFollowed",
     [](const std::string& w) {
       mkdir((w + "/cabs").c_str(), 0755);
       PutSplitFirstBlockSet(w, [](std::vector<test::CabinetBuilder>& set) {
         set[0].NextCabinet("../cabinet2.cab", "disk 2");
       });
       // cabinet2.cab lies one directory up from cabinet1.cab, where the recorded name leads.
       std::rename((w + "/cabinet1.cab").c_str(), (w + "/cabs/cabinet1.cab").c_str());
       return Expecting(Outcome::Absent, {"cabs/cabinet1.cab", "a.txt", "out"});
     }},
};

class EndToEndTest : public testing::TestWithParam<Case> {};

TEST_P(EndToEndTest, LeavesTheExpectedTarget) {
  test::TempDir workspace;
  ASSERT_FALSE(workspace.path().empty());
  // The order matters from here: the scenario lays out its files first, then the target and its
  // surroundings are recorded, and only then does the program run. A record taken earlier would
  // count the preparation as a change.
  const Scenario s = GetParam().prepare(workspace.path());
  ASSERT_FALSE(HasFailure());
  const std::string target = TargetPath(workspace, s.target);
  const test::FileState before = test::InspectFile(target);
  auto others = test::TreeContents(workspace.path());
  // The target may appear, change or vanish, so it is left out of both comparisons and judged by
  // its outcome below. A target outside the workspace has no entry to remove.
  others.erase(s.target);

  const int64_t start = static_cast<int64_t>(time(nullptr));
  const std::string directory =
      s.workingDirectory.empty() ? workspace.path() : workspace / s.workingDirectory;
  test::RunOptions options;
  options.waitingInput = s.waitingInput;
  options.timeLimitSeconds = TimeLimitSeconds;
  const test::ProgramResult result =
      test::RunProgram(QUILLO_PROGRAM, s.arguments, directory, options);

  EXPECT_FALSE(result.timedOut) << "the program waited";
  // The exit code is 0 for failed extractions too, so it says nothing about the outcome. That has
  // to be read from the target.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
  auto othersAfter = test::TreeContents(workspace.path());
  othersAfter.erase(s.target);
  EXPECT_TRUE(othersAfter == others) << "files other than the target changed";

  const test::FileState after = test::InspectFile(target);
  switch (s.outcome) {
    case Outcome::Absent:
      EXPECT_FALSE(after.exists);
      break;
    case Outcome::Unchanged:
      // Comparing existence rather than requiring it lets this outcome cover a target that was
      // absent and stays so. The type matters for FIFOs, directories and devices.
      EXPECT_EQ(after.exists, before.exists);
      EXPECT_EQ(after.type, before.type);
      EXPECT_TRUE(after.bytes == before.bytes);
      EXPECT_EQ(after.lastWrite, before.lastWrite);
      EXPECT_EQ(after.mode, before.mode);
      break;
    case Outcome::Extracted:
      ASSERT_TRUE(after.exists);
      EXPECT_EQ(after.bytes.size(), s.bytes.size());
      EXPECT_TRUE(after.bytes == s.bytes);
      if (s.lastWrite == TimeOfWriting) {
        // One second of slack allows for a file-system clock slightly behind the one read before
        // the run.
        EXPECT_GE(after.lastWrite, start - 1);
      } else {
        EXPECT_EQ(after.lastWrite, s.lastWrite);
      }
      if (s.writable) {
        EXPECT_TRUE(after.ownerWritable());
      } else {
        // Read-only means that the write bit is gone for owner, group and others alike, whereas a
        // writable result is checked for its owner only.
        EXPECT_FALSE(after.anyWritable());
      }
      EXPECT_EQ(after.mode & 0111, 0u) << "an extracted file is never made executable";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndTest, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A symbolic link as TARGET: the file written is the one it leads to, and the outcome applies to
// that file. A failed run deletes the file it wrote and leaves the link; a successful one leaves
// both, the file with the stored bytes.
struct LinkTargetCase {
  const char* name;
  bool damaged;  // the extraction fails at the file's block
};

void PrintTo(const LinkTargetCase& c, std::ostream* out) {
  *out << c.name;
}

const LinkTargetCase LinkTargetCases[] = {
    {"FailedRunDeletesTheFileWrittenAndKeepsTheLink", true},
    {"SuccessfulRunWritesTheFileTheLinkLeadsTo", false},
};

class LinkTargetTest : public testing::TestWithParam<LinkTargetCase> {};

// Deleting by the path given would remove the link and leave the partial file behind it, so a
// failed run has to act on the file the link leads to. Both paths are therefore inspected.
TEST_P(LinkTargetTest, OutcomeAppliesToTheFileWritten) {
  const LinkTargetCase& c = GetParam();
  test::TempDir workspace;
  const Bytes data = test::TextBytes(20000, 5);
  if (c.damaged) {
    PutDamagedCabinet(workspace / "one.cab");
  } else {
    Put(workspace / "one.cab", CabinetOf({Stored("a.txt", data)}));
  }
  ASSERT_EQ(mkdir((workspace / "elsewhere").c_str(), 0755), 0);
  const std::string destination = workspace / "elsewhere/real";
  // 900000 bytes against 20000 in the cabinet: without truncation through the link, the old tail
  // would remain.
  Put(destination, test::ToBytes(std::string(900000, 'o')));
  // A relative link is resolved from the directory it lies in, here the workspace, which is also
  // the program's working directory.
  ASSERT_EQ(symlink("elsewhere/real", (workspace / "out").c_str()), 0);

  const test::ProgramResult result =
      test::RunProgram(QUILLO_PROGRAM, {"one.cab", "a.txt", "out"}, workspace.path(), {});
  EXPECT_EQ(result.exitCode, 0);

  // InspectFile reports the link itself, as the type checked below requires, so the file written
  // is looked up under its own path.
  const test::FileState link = test::InspectFile(workspace / "out");
  EXPECT_TRUE(link.exists && link.type == S_IFLNK) << "the link at TARGET stays";
  const test::FileState written = test::InspectFile(destination);
  if (c.damaged) {
    EXPECT_FALSE(written.exists) << "the partial file written stays (" << written.bytes.size()
                                 << " bytes)";
  } else {
    ASSERT_TRUE(written.exists);
    EXPECT_TRUE(written.bytes == data);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkTargetTest, testing::ValuesIn(LinkTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything written to the FIFO at `path` while `running` holds, and after it, up to the end.
class FifoReader {
 public:
  // Opened without blocking, the read end succeeds although no writer exists yet. It is open
  // before the constructor returns, so a program started afterwards finds a reader.
  explicit FifoReader(const std::string& path)
      : descriptor_(open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { Drain(); }) {}
  ~FifoReader() {
    // Joining comes before closing, or the thread could read from a descriptor already closed or
    // given to another file.
    Finish();
    if (descriptor_ >= 0) close(descriptor_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool opened() const { return descriptor_ >= 0; }
  // Once the writer is gone: takes what is left and answers all that was read.
  const Bytes& Finish() {
    // Call this only when the writer has ended: the thread stops at the first empty read after the
    // flag is set. A second call, as the destructor makes, finds nothing to join and gives the
    // same bytes.
    writerGone_ = true;
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  void Drain() {
    if (descriptor_ < 0) return;
    uint8_t chunk[4096];
    for (;;) {
      // Taken before the read, not after it. Otherwise the read could find nothing, the writer
      // could then write its last bytes and end, and the flag would stop the loop with those bytes
      // unread.
      const bool last = writerGone_;
      const ssize_t count = read(descriptor_, chunk, sizeof chunk);
      if (count > 0) {
        bytes_.insert(bytes_.end(), chunk, chunk + count);
      } else if (last) {
        return;  // the writer had gone before this read found nothing
      } else {
        // An empty FIFO gives 0 without a writer and an error with one. Neither means the end
        // until the flag is set, so both wait a millisecond and try again.
        usleep(1000);
      }
    }
  }

  int descriptor_;
  std::atomic<bool> writerGone_{false};
  Bytes bytes_;
  // Declared last, so it is initialised last: the thread uses the descriptor, the flag and the
  // bytes as soon as it starts.
  std::thread thread_;
};

struct FifoCase {
  const char* name;
  bool damaged;  // the run fails after writing began
};

void PrintTo(const FifoCase& c, std::ostream* out) {
  *out << c.name;
}

const FifoCase FifoCases[] = {
    {"ExtractionGivesTheBytesOnly", false},
    {"FailedExtractionLeavesTheFifo", true},
};

class FifoWithAReaderTest : public testing::TestWithParam<FifoCase> {};

// A FIFO with a reader is written like a file, and then gets neither the stored time nor the
// stored attributes, nor is it deleted when the run fails.
TEST_P(FifoWithAReaderTest, GetsTheFilesBytesAndNothingElse) {
  test::TempDir workspace;
  const Bytes text = test::TextBytes(200000, 7);
  SetFolder folder{TypeMszip, {}, {Stored("t.txt", text, ReadOnly, LeapDayDate, AfternoonTime)}};
  std::vector<test::CabinetBuilder> set = test::DescribeSet({folder});
  if (GetParam().damaged) {
    // 200000 bytes make seven blocks, the last of 3392 bytes. With only that one damaged, the
    // failure comes after earlier blocks were accepted.
    set.front().folders().front().blocks.back().checksum = test::Checksum::Wrong;
  }
  Put(workspace / "one.cab", set.front().Build());
  const std::string fifo = workspace / "out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const test::FileState before = test::InspectFile(fifo);

  // Must exist before the program starts, or its open would find no reader. It drains in a thread
  // because the text is larger than a Linux pipe holds by default, 64 KiB, and the writer could
  // not finish otherwise.
  FifoReader reader(fifo);
  ASSERT_TRUE(reader.opened());
  test::RunOptions options;
  options.timeLimitSeconds = TimeLimitSeconds;
  const test::ProgramResult result =
      test::RunProgram(QUILLO_PROGRAM, {"one.cab", "t.txt", "out"}, workspace.path(), options);
  const Bytes& received = reader.Finish();

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  const test::FileState after = test::InspectFile(fifo);
  ASSERT_TRUE(after.exists) << "the FIFO was deleted";
  EXPECT_EQ(after.type, static_cast<mode_t>(S_IFIFO));
  EXPECT_EQ(after.mode, before.mode) << "the stored attributes were applied";
  // Writing to a FIFO can change its time by itself, so the time is not compared with the earlier
  // one, only with the stored stamp.
  EXPECT_NE(after.lastWrite, test::UtcSeconds(2024, 2, 29, 13, 14, 16))
      << "the stored time was applied";
  if (GetParam().damaged) {
    EXPECT_LT(received.size(), text.size());
    // Whatever got through before the failure has to be an exact beginning of the text.
    EXPECT_TRUE(std::equal(received.begin(), received.end(), text.begin()));
  } else {
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FifoWithAReaderTest, testing::ValuesIn(FifoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedStandardStreamsTest, TargetHandleIsNeverZero) {
  // With descriptors 0 to 2 free, a target opened as 0 would be taken for "skip this file".
  test::TempDir workspace;
  Put(workspace / "one.cab", CabinetOf({Stored("a.txt", Alpha)}));
  const test::ProgramResult result =
      test::RunProgram(QUILLO_PROGRAM, {"one.cab", "a.txt", "out"}, workspace.path(), true);
  EXPECT_EQ(result.exitCode, 0);
  // A skipped file would end with exit code 0 as well, so only the target's bytes tell the two
  // apart.
  EXPECT_TRUE(test::InspectFile(workspace / "out").bytes == Alpha);
}

TEST(ExampleCabinetTest, HoldsItsSourceFilesWithTheirTime) {
  const std::string examples = QUILLO_EXAMPLES;
  for (const char* name : {"hello.txt", "poem.txt", "table.txt"}) {
    SCOPED_TRACE(name);
    test::TempDir workspace;
    // The cabinet and target paths include their directories, since the program runs inside the
    // workspace, away from the examples.
    const test::ProgramResult result = test::RunProgram(
        QUILLO_PROGRAM, {examples + "/sample.cab", name, workspace / name}, workspace.path());
    EXPECT_EQ(result.exitCode, 0);
    const test::FileState extracted = test::InspectFile(workspace / name);
    ASSERT_TRUE(extracted.exists);
    EXPECT_TRUE(extracted.bytes == test::ReadWholeFile(examples + "/files/" + name));
    // One stamp is expected for all three files, so a rebuilt sample cabinet has to keep it or
    // this line has to change too.
    EXPECT_EQ(extracted.lastWrite, test::UtcSeconds(2026, 12, 18, 12, 0, 0));
  }
}

}  // namespace
}  // namespace quillo
