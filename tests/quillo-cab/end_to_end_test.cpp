// The built quillo-cab, run as a user runs it in a temporary directory, on cabinets made by the
// project's builder: one row per case, each with what it prepares, the command, the exit
// status and what a user can see afterwards (the files, standard output and standard error).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "quillo/version.h"
#include "tests/support/cabinet_builder.h"
#include "tests/support/workspace.h"

namespace quillo::test {
namespace {

using Json = nlohmann::json;

// ---- The standard set: three cabinets of three block parts each ----------------------------
//
// Folder 0 (MSZIP) holds readme.txt (in block 0 only), data/big.bin (from cabinet 1 into
// cabinet 2, across a split block) and data/tail.txt, which begins in cabinet 2 inside the
// folder continued from cabinet 1. Folder 1 (stored) holds two names that differ only in case
// and a read-only file with its own time.
const Bytes Readme = TextBytes(1000, 1);
// The folder holds 1000 + 100000 + 3000 = 104000 bytes, which is three blocks of 32768 and one of
// 5696. This file covers bytes 1000 to 100999 and so touches all four; the tail starts at 101000,
// in the last.
const Bytes Big = RandomBytes(100000, 2);
const Bytes Tail = TextBytes(3000, 3);
// The two manuals differ in length and content, so if one were written over the other by a
// careless comparison of names, the bytes would show it.
const Bytes ManualUpper = TextBytes(40000, 4);
const Bytes ManualLower = TextBytes(2000, 5);
const Bytes Locked = ToBytes("read only\n");
// The seconds are even because a DOS time counts in steps of two, so 13:14:16 can come back
// exactly. The leap day tests the date as well.
const uint16_t LockedDate = DosDate(2020, 2, 29);
const uint16_t LockedTime = DosTime(13, 14, 16);

std::vector<SetFolder> StandardFolders() {
  // 0x21 is 0x01, read-only, plus 0x20, archive, which the listing shows as r--a. The other files
  // keep the builder's default time and attributes, and rows below expect those too.
  SetFile locked{"locked.txt", Locked, LockedDate, LockedTime, 0x21};
  return {
      SetFolder{TypeMszip,
                {},
                {{"readme.txt", Readme}, {"data\\big.bin", Big}, {"data\\tail.txt", Tail}}},
      SetFolder{TypeStored,
                {},
                {{"docs\\Manual.txt", ManualUpper}, {"docs\\manual.txt", ManualLower}, locked}}};
}

SetOptions StandardOptions() {
  SetOptions options;
  // Only the block count is set. The names cabinet1.cab to cabinet3.cab and the set ID 0x5151 that
  // rows expect come from the defaults, so a changed default breaks them.
  options.blocksPerCabinet = 3;
  return options;
}

// The files of the standard set by the path they are extracted to.
std::map<std::string, Bytes> StandardTree() {
  // The keys use slashes although the cabinet stores backslashes, because they are compared with
  // paths on disk.
  return {{"readme.txt", Readme},           {"data/big.bin", Big},
          {"data/tail.txt", Tail},          {"docs/Manual.txt", ManualUpper},
          {"docs/manual.txt", ManualLower}, {"locked.txt", Locked}};
}

// ---- A row of the table --------------------------------------------------------------------

struct Workspace {
  TempDir dir;
  // This only forms the path. The directory exists once a row's preparation or the tool makes it,
  // which lets a row check that the tool made none.
  std::string out() const { return dir / "out"; }
};

// A row runs in the order of its fields: prepare fills the workspace, the tool gets the arguments,
// the exit code is compared, and check looks at the workspace and the captured output.
struct ToolCase {
  const char* name;
  std::function<void(Workspace&)> prepare;
  std::vector<std::string> arguments;
  int exitCode;
  // The check gets the workspace as const and also runs when the exit code was wrong, so one
  // failure can report both.
  std::function<void(const Workspace&, const ProgramResult&)> check;
};

// GoogleTest uses this to print a row, whose function objects have no readable form, by its name.
std::ostream& operator<<(std::ostream& out, const ToolCase& row) {
  return out << row.name;
}

void Put(const std::string& path, const Bytes& bytes) {
  // ADD_FAILURE records the problem and carries on, so the helper can be called from places that
  // return a value, where an ASSERT would not compile.
  if (!WriteWholeFile(path, bytes)) ADD_FAILURE() << "cannot write " << path;
}

void PutSet(Workspace& work, const std::vector<BuiltCabinet>& cabinets) {
  if (!WriteToDirectory(cabinets, work.dir.path())) ADD_FAILURE() << "cannot write the set";
}

void PutStandardSet(Workspace& work) {
  // The set is built anew on each call. Rows that later compare a cabinet with a fresh BuildSet
  // rely on equal input giving equal bytes.
  PutSet(work, BuildSet(StandardFolders(), StandardOptions()));
}

void PutCabinet(Workspace& work, const std::string& name, const CabinetBuilder& cabinet) {
  Put(work.dir / name, cabinet.Build());
}

// The regular files below `root` (directories left out) with their bytes.
std::map<std::string, Bytes> Files(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const auto& [path, bytes] : TreeContents(root)) {
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link to a regular file is left out instead of
    // counted as the file it points to. The rows about links depend on this.
    if (lstat((root + "/" + path).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      files[path] = bytes;
    }
  }
  return files;
}

// A final newline adds no empty line, and a last line without one still counts: "a\nb\n" and
// "a\nb" both give two lines, while "a\n\nb" gives three.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Without this, end + 1 would wrap from npos to 0 and the loop would start over for ever.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The words of a line, split at runs of spaces.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = line.find_first_not_of(' ', start)) != std::string::npos) {
    const size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end - start));
    // After the last word end may be npos. The substr above then takes the rest of the line, and
    // the next search from npos finds nothing and ends the loop.
    start = end;
  }
  return words;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every line of standard error is one problem: "quillo-cab: CABINET: ..." naming a cabinet.
void ExpectProblemLines(const std::string& standardError, size_t count) {
  // Problems are counted by lines, so a message broken over two lines would fail the count as
  // well.
  const std::vector<std::string> lines = Lines(standardError);
  EXPECT_EQ(lines.size(), count) << standardError;
  for (const std::string& line : lines) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    EXPECT_EQ(line.rfind("quillo-cab: ", 0), 0u) << line;
    EXPECT_TRUE(Contains(line, ".cab: ")) << line;
  }
}

std::map<std::string, Bytes> Without(std::map<std::string, Bytes> tree,
                                     const std::vector<std::string>& names) {
  // The map came in by value, so the caller's tree stays whole. A name that is not in it is passed
  // over silently.
  for (const std::string& name : names)
    tree.erase(name);
  return tree;
}

// Extraction checks: exactly these files under out/, nothing else changed beside the cabinets.
auto ExtractsExactly(std::map<std::string, Bytes> expected, size_t problems = 0) {
  // The lambda keeps its own copies, because it runs long after this call has returned, when the
  // table's row is tested.
  return [expected, problems](const Workspace& work, const ProgramResult& result) {
    // Comparing whole maps catches a missing file, an extra one and wrong bytes at once. Standard
    // output has to be empty too, so this check suits only rows without -v.
    EXPECT_EQ(Files(work.out()), expected);
    EXPECT_EQ(result.standardOutput, "");
    ExpectProblemLines(result.standardError, problems);
  };
}

auto StandardErrorMentions(std::vector<std::string> parts) {
  // The parts may stand anywhere and in any order, and further text is allowed. Rows that care
  // about the exact message compare the whole of standard error instead.
  return [parts](const Workspace&, const ProgramResult& result) {
    for (const std::string& part : parts)
      EXPECT_TRUE(Contains(result.standardError, part)) << part << " in\n" << result.standardError;
  };
}

// The first line of standard error, after the program's name.
auto FirstProblemIs(std::string problem) {
  return [problem](const Workspace&, const ProgramResult& result) {
    const std::vector<std::string> lines = Lines(result.standardError);
    // front() on an empty vector is undefined, so the check stops here when there was no output at
    // all.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "quillo-cab: " + problem);
  };
}

template <typename... Checks>
std::function<void(const Workspace&, const ProgramResult&)> All(Checks... checks) {
  // The fold over the comma runs the checks from left to right on the same result. A failed ASSERT
  // returns only from its own check, so the later ones still run.
  return [=](const Workspace& work, const ProgramResult& result) { (checks(work, result), ...); };
}

Json ParseJson(const std::string& text) {
  // With exceptions off, bad JSON gives a discarded value. The expectation below then reports the
  // text, which says more than an exception from the parser would.
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(document.is_discarded()) << text;
  return document;
}

// The JSON document is written piece by piece; its text is still that of the whole document
// dumped with an indent of two spaces (keys in the order written), and a newline.
void ExpectsWholeIndentedDocument(const Workspace&, const ProgramResult& result) {
  // ordered_json keeps the keys in the order they were read. The plain type sorts them, and its
  // dump would differ from correct output.
  const nlohmann::ordered_json document =
      nlohmann::ordered_json::parse(result.standardOutput, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << result.standardOutput;
  EXPECT_EQ(result.standardOutput, document.dump(2) + "\n");
}

// The names listed by `-l --json`.
std::vector<std::string> ListedNames(const ProgramResult& result) {
  std::vector<std::string> names;
  const Json document = ParseJson(result.standardOutput);
  // A document that reports only an error has no files; it yields an empty list here, and the
  // caller's comparison then fails or passes on that.
  if (!document.contains("files")) return names;
  for (const Json& file : document["files"])
    names.push_back(file.value("name", ""));
  return names;
}

// This is the order of the records in the set, folder 0 before folder 1, and comparisons with it
// are sensitive to order.
const std::vector<std::string> StandardNames = {"readme.txt",      "data/big.bin",
                                                "data/tail.txt",   "docs/Manual.txt",
                                                "docs/manual.txt", "locked.txt"};

auto ListsNames(std::vector<std::string> expected) {
  return [expected](const Workspace&, const ProgramResult& result) {
    EXPECT_EQ(ListedNames(result), expected);
  };
}

// A damaged block: a wrong checksum on a block part of folder 1 in cabinet 3, under every file
// of that folder (the pattern of a row naming one of them also finds the other by case).
void PutSetWithDamagedBlock(Workspace& work) {
  // DescribeSet gives the cabinets before they are turned into bytes, so a block can be spoiled
  // while the rest of the set stays exactly as BuildSet would make it.
  std::vector<CabinetBuilder> cabinets = DescribeSet(StandardFolders(), StandardOptions());
  for (CabinetBuilder& cabinet : cabinets) {
    for (Folder& folder : cabinet.folders()) {
      // Folder 1 is 42010 bytes, a block of 32768 and one of 9242. The first is split between
      // cabinets 2 and 3, so only cabinet 3 has two parts and its second is the whole last block.
      // That covers bytes 32768 to 42009: the end of docs/Manual.txt, which runs to 39999, and all
      // of the two files after it.
      if (folder.compressionType == TypeStored && folder.blocks.size() >= 2) {
        folder.blocks[1].checksum = Checksum::Wrong;
        // This leaves the loop over folders only; the next cabinet is still looked at.
        break;
      }
    }
  }
  for (size_t c = 0; c < cabinets.size(); ++c)
    Put(work.dir / SetCabinetName(StandardOptions(), c), cabinets[c].Build());
}

// One cabinet of a stored file, an unsupported folder of each kind, and a last stored file.
CabinetBuilder UnsupportedMethods() {
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(TypeStored, {{"first.txt", ToBytes("first\n")}});
  // As the rows below expect, 2 is reported as quantum, 3 as lzx and 5 as unknown.
  for (const uint16_t type : {uint16_t{2}, uint16_t{3}, uint16_t{5}}) {
    Folder& folder = cabinet.AddFolder(type);
    // The content is never decoded, so four arbitrary bytes will do. Their count agrees with the
    // size of the file added below.
    folder.Raw(ToBytes("????"), 4);
    // The file takes the folder just added, the last one: indexes 1, 2 and 3 in turn, since
    // first.txt is in folder 0.
    cabinet.AddFile("method" + std::to_string(type) + ".bin", 4, 0,
                    static_cast<uint16_t>(cabinet.folders().size() - 1));
  }
  // A readable folder after the others shows that the tool carries on past a folder it cannot
  // decode.
  cabinet.AddFolderWithFiles(TypeStored, {{"last.txt", ToBytes("last\n")}});
  return cabinet;
}

// One stored cabinet with the given names, each holding its own name as bytes.
CabinetBuilder CabinetOfNames(const std::vector<std::string>& names) {
  std::vector<CabinetBuilder::Content> files;
  // Since each file contains its stored name, a check can tell which record ended up at a path
  // even after the tool has changed the name.
  for (const std::string& name : names)
    files.push_back({name, ToBytes(name)});
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(TypeStored, files);
  return cabinet;
}

// A set of two cabinets, disk1.cab and disk2.cab, whose files are named for the first cabinet,
// the later one and neither, so extracting it beside itself would replace its own cabinets.
std::vector<BuiltCabinet> SetNamingItsCabinets() {
  SetOptions options;
  options.cabinetNames = {"disk1.cab", "disk2.cab"};
  // The folder's 80100 bytes make three blocks. With one split at the cabinet boundary they become
  // four parts, two for each cabinet. The file disk2.cab therefore begins in cabinet disk1.cab,
  // and the file disk1.cab in cabinet disk2.cab.
  options.blocksPerCabinet = 2;
  return BuildSet({SetFolder{TypeStored,
                             {},
                             {{"disk2.cab", TextBytes(40000, 6)},
                              {"notes.txt", TextBytes(40000, 7)},
                              {"disk1.cab", TextBytes(100, 8)}}}},
                  options);
}

// The cabinets of that set are as built: none was replaced.
void ExpectCabinetsIntact(const Workspace& work, const std::vector<BuiltCabinet>& cabinets) {
  for (const BuiltCabinet& cabinet : cabinets)
    EXPECT_EQ(ReadWholeFile(work.dir / cabinet.name), cabinet.bytes) << cabinet.name;
}

const std::string Outside = "outside";  // a directory beside out/, which nothing may reach

// A cabinet whose file table lists the files of its two folders in turns, so that the order
// the cabinet stores them in is not the order they are decoded in: second/b.txt (folder 1),
// first/a.txt (folder 0), then same.txt from folder 1 and same.txt from folder 0.
const Bytes SameFromFolder0 = ToBytes("same.txt of folder 0, listed last\n");
// The two texts differ so that a row can tell which of the records named same.txt won.
const Bytes SameFromFolder1 = ToBytes("same.txt of folder 1, listed first\n");

CabinetBuilder InterleavedRecords() {
  CabinetBuilder cabinet;
  cabinet.AddFolderWithFiles(TypeMszip,
                             {{"first\\a.txt", ToBytes("a\n")}, {"same.txt", SameFromFolder0}});
  cabinet.AddFolderWithFiles(TypeStored,
                             {{"second\\b.txt", ToBytes("b\n")}, {"same.txt", SameFromFolder1}});
  std::deque<FileEntry>& files = cabinet.files();
  // The builder added them as a.txt, same.txt of folder 0, b.txt, same.txt of folder 1, at indexes
  // 0 to 3. The list copies the entries before the deque is assigned, so reading from it here is
  // well defined. Each entry keeps its folder; only the order in the table changes.
  files = {files[2], files[0], files[3], files[1]};
  return cabinet;
}

void PutInterleaved(Workspace& work) {
  PutCabinet(work, "turns.cab", InterleavedRecords());
}

auto StandardOutputIs(std::string expected) {
  // The whole output must be equal, so an additional line fails as surely as a missing one.
  return [expected](const Workspace&, const ProgramResult& result) {
    EXPECT_EQ(result.standardOutput, expected);
  };
}

// The standard set with out/readme.txt there already.
void PutStandardSetAndMyReadme(Workspace& work) {
  PutStandardSet(work);
  // The directory has to exist before the file is put into it. The text "mine" differs from the
  // stored readme, so the checks can tell whether it was replaced.
  mkdir(work.out().c_str(), 0755);
  Put(work.out() + "/readme.txt", ToBytes("mine"));
}

std::map<std::string, Bytes> StandardTreeWithMyReadme() {
  std::map<std::string, Bytes> tree = StandardTree();
  tree["readme.txt"] = ToBytes("mine");
  return tree;
}

// The rows copy the byte constants above while the program starts, so those must stay defined
// earlier in this file. Across the table, exit status 0 means all went well, 1 that some part
// failed or was kept back, and 2 that nothing could be read or the command was wrong.
const std::vector<ToolCase> Cases = {
    // ---- Extraction of the whole set, from each member ----
    {"ExtractsTheSetFromItsFirstMember",
     PutStandardSet,
     {"-d", "out", "cabinet1.cab"},
     0,
     ExtractsExactly(StandardTree())},
    {"ExtractsTheSetFromAMiddleMember",
     PutStandardSet,
     {"-d", "out", "cabinet2.cab"},
     0,
     ExtractsExactly(StandardTree())},
    {"ExtractsTheSetFromItsLastMember",
     PutStandardSet,
     {"-x", "--directory", "out", "cabinet3.cab"},
     0,
     ExtractsExactly(StandardTree())},
    {"ExtractsIntoTheCurrentDirectoryByDefault",
     PutStandardSet,
     {"-q", "cabinet1.cab", "readme.txt"},
     0,
     [](const Workspace& work, const ProgramResult& result) {
       // Without -d the file lands in the working directory, beside the cabinets.
       EXPECT_EQ(ReadWholeFile(work.dir / "readme.txt"), Readme);
       EXPECT_EQ(result.standardOutput + result.standardError, "");
     }},
    {"AFileBeginningInALaterCabinetOfAContinuedFolder",
     PutStandardSet,
     {"-d", "out", "cabinet1.cab", "data/tail.txt"},
     0,
     ExtractsExactly({{"data/tail.txt", Tail}})},
    {"TimeReadOnlyAndCaseAreKept",
     PutStandardSet,
     {"-d", "out", "cabinet3.cab", "*.txt"},
     0,
     [](const Workspace& work, const ProgramResult&) {
       const FileState locked = InspectFile(work.out() + "/locked.txt");
       // The stored date and time are taken as UTC, so the result does not depend on the time zone
       // of the machine.
       EXPECT_EQ(locked.lastWrite, UtcSeconds(2020, 2, 29, 13, 14, 16));
       EXPECT_FALSE(locked.anyWritable());
       const FileState readme = InspectFile(work.out() + "/readme.txt");
       // This is the builder's default time, for a file given none of its own.
       EXPECT_EQ(readme.lastWrite, UtcSeconds(2024, 1, 1, 12, 0, 0));
       EXPECT_TRUE(readme.ownerWritable());
       // No execute bit may be set for anyone; the cabinet asked for none.
       EXPECT_EQ(readme.mode & 0111, 0u);
       EXPECT_EQ(ReadWholeFile(work.out() + "/docs/Manual.txt"), ManualUpper);
       EXPECT_EQ(ReadWholeFile(work.out() + "/docs/manual.txt"), ManualLower);
     }},
    {"VerboseNamesEachFileWritten",
     PutStandardSet,
     {"-v", "-d", "out", "cabinet1.cab", "docs/*"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // The names go to standard output with slashes, one a line, in the order of the records.
       EXPECT_EQ(result.standardOutput, "docs/Manual.txt\ndocs/manual.txt\n");
       EXPECT_EQ(result.standardError, "");
     }},

    // ---- Patterns ----
    {"PatternsIgnoreAsciiCaseAndMatchAcrossFolders",
     PutStandardSet,
     {"-d", "out", "cabinet1.cab", "*.BIN", "README.*"},
     0,
     ExtractsExactly({{"readme.txt", Readme}, {"data/big.bin", Big}})},
    {"APatternMatchingNothingIsAProblem",
     PutStandardSet,
     {"-d", "out", "cabinet1.cab", "readme.txt", "nothing*"},
     1,
     All(ExtractsExactly({{"readme.txt", Readme}}, 1), StandardErrorMentions({"nothing*"}))},

    // ---- Listing ----
    {"ListsTheSetAsText",
     PutStandardSet,
     {"-l", "cabinet2.cab", "docs/*", "locked.txt"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // The total counts only the files selected: 40000 + 2000 + 10 = 42010. The set is opened
       // from its middle member, yet the files are found wherever they begin.
       EXPECT_EQ(result.standardOutput,
                 "      Size  Last write (UTC)     Attr  Name\n"
                 "----------  -------------------  ----  ----\n"
                 "     40000  2024-01-01 12:00:00  ---a  docs/Manual.txt\n"
                 "      2000  2024-01-01 12:00:00  ---a  docs/manual.txt\n"
                 "        10  2020-02-29 13:14:16  r--a  locked.txt\n"
                 "----------  -------------------  ----  ----\n"
                 "     42010                             3 files\n");
       EXPECT_EQ(result.standardError, "");
     }},
    {"ListsQuietlyWithoutHeaderAndTotal",
     PutStandardSet,
     {"-lq", "cabinet1.cab", "readme.txt"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(result.standardOutput, "      1000  2024-01-01 12:00:00  ---a  readme.txt\n");
     }},
    {"ListsTheSetAsJson",
     PutStandardSet,
     {"--list", "--json", "cabinet3.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       const Json document = ParseJson(result.standardOutput);
       // The tool was given the last member, but the cabinets are listed from the first, so index
       // c and the number c + 1 in the name go together.
       ASSERT_EQ(document["cabinets"].size(), 3u);
       for (size_t c = 0; c < 3; ++c) {
         EXPECT_EQ(document["cabinets"][c]["setId"], 0x5151);
         EXPECT_EQ(document["cabinets"][c]["index"], c);
         EXPECT_TRUE(Contains(document["cabinets"][c]["path"].get<std::string>(),
                              "cabinet" + std::to_string(c + 1) + ".cab"));
       }
       ASSERT_EQ(document["files"].size(), 6u);
       const Json& locked = document["files"][5];
       // The stored attributes 0x21 turn into readOnly and archive, and the others must be written
       // as false instead of being left out. The size, time and name are the ones given in
       // StandardFolders.
       EXPECT_EQ(locked, Json::parse(R"({"name": "locked.txt", "storedName": "locked.txt",
           "size": 10, "time": "2020-02-29T13:14:16Z",
           "attributes": {"readOnly": true, "hidden": false, "system": false, "archive": true,
                          "runAfterExtract": false, "nameIsUtf8": false},
           "folder": 1, "method": "stored", "cabinet": "cabinet3.cab"})"));
       const Json& big = document["files"][1];
       EXPECT_EQ(big["name"], "data/big.bin");
       // name has slashes for use as a path, while storedName keeps the backslash of the record.
       EXPECT_EQ(big["storedName"], "data\\big.bin");
       EXPECT_EQ(big["method"], "mszip");
       EXPECT_EQ(big["folder"], 0);
       // A file is listed under the cabinet it begins in, even when its data runs on into the
       // next.
       EXPECT_EQ(big["cabinet"], "cabinet1.cab");
       EXPECT_EQ(document["files"][2]["cabinet"], "cabinet2.cab");  // tail.txt begins later
       EXPECT_EQ(ListedNames(result), StandardNames);
     }},
    {"ListsFromEveryMemberAlike",
     PutStandardSet,
     {"-l", "--json", "cabinet2.cab"},
     0,
     ListsNames(StandardNames)},
    {"NamesAsStoredInJson",
     [](Workspace& work) {
       CabinetBuilder cabinet;
       // The first name is a single byte E9 without the UTF-8 attribute; the second is the
       // three-byte UTF-8 form of the euro sign, marked as such below.
       cabinet.AddFolderWithFiles(
           TypeStored, {{"caf\xE9.txt", ToBytes("latin")}, {"\xE2\x82\xAC.txt", ToBytes("utf8")}});
       // 0xA0 is 0x20, archive, plus 0x80, which says that the name is UTF-8.
       cabinet.files()[1].attributes = 0xA0;
       cabinet.files()[0].time = 0xFFFF;  // hour 31: no valid moment
       PutCabinet(work, "names.cab", cabinet);
     },
     {"-l", "--json", "names.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       const Json document = ParseJson(result.standardOutput);
       ASSERT_EQ(document["files"].size(), 2u);
       // Without that attribute E9 is read as the character U+00E9 and written as C3 A9, since
       // JSON text must be UTF-8. storedName is converted in the same way.
       EXPECT_EQ(document["files"][0]["name"], "caf\xC3\xA9.txt");
       EXPECT_EQ(document["files"][0]["storedName"], "caf\xC3\xA9.txt");
       // A time that names no moment becomes null; the file itself is still listed.
       EXPECT_TRUE(document["files"][0]["time"].is_null());
       EXPECT_EQ(document["files"][1]["name"], "\xE2\x82\xAC.txt");
       EXPECT_EQ(document["files"][1]["attributes"]["nameIsUtf8"], true);
     }},
    {"ControlCharactersInNamesAreEscaped",
     [](Workspace& work) {
       // Printed raw, the first name would change the title of a terminal, and the carriage return
       // in the second would let one part of a line overwrite another.
       PutCabinet(work, "odd.cab", CabinetOfNames({"evil\x1B]0;title\x07.txt", "line\rfeed"}));
     },
     {"-l", "odd.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // The backslashes are doubled here, so the output has the four visible characters \x1B in
       // place of the control byte.
       EXPECT_TRUE(Contains(result.standardOutput, "evil\\x1B]0;title\\x07.txt"));
       EXPECT_TRUE(Contains(result.standardOutput, "line\\x0Dfeed"));
       // The escaped form alone would not prove that the raw byte is gone, hence the opposite
       // check.
       EXPECT_FALSE(Contains(result.standardOutput, "\x1B"));
       EXPECT_FALSE(Contains(result.standardOutput, "\r"));
     }},

    // ---- Test ----
    {"TestsEveryFile",
     PutStandardSet,
     {"-t", "cabinet2.cab", "data/*"},
     0,
     [](const Workspace& work, const ProgramResult& result) {
       EXPECT_EQ(result.standardOutput, "data/big.bin: OK\ndata/tail.txt: OK\nall 2 files OK\n");
       EXPECT_EQ(result.standardError, "");
       // A test decodes the files but must write none of them, not even their folder.
       EXPECT_FALSE(InspectFile(work.dir / "data").exists);
     }},
    {"TestsQuietlyPrintingNothing",
     PutStandardSet,
     {"-tq", "cabinet1.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(result.standardOutput + result.standardError, "");
     }},
    {"TestFindsADamagedBlock",
     PutSetWithDamagedBlock,
     {"-t", "--json", "cabinet1.cab"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       const Json document = ParseJson(result.standardOutput);
       EXPECT_EQ(document["ok"], false);
       // All six files appear in the result, the damaged ones too; a failure does not shorten the
       // list.
       ASSERT_EQ(document["files"].size(), 6u);
       size_t failed = 0;
       for (const Json& file : document["files"]) {
         // Each file has an error exactly when it is not ok: a string in one case, null in the
         // other.
         if (file["ok"] == false) {
           ++failed;
           EXPECT_TRUE(file["error"].is_string());
         } else {
           EXPECT_TRUE(file["error"].is_null());
         }
       }
       EXPECT_GE(failed, 1u);
       // JSON output does not replace the messages: every failed file still gets one line on
       // standard error.
       ExpectProblemLines(result.standardError, failed);
       EXPECT_TRUE(Contains(result.standardError, " of folder 1")) << result.standardError;
     }},
    {"TestAsJsonWhenAllIsWell",
     PutStandardSet,
     {"-t", "--json", "cabinet3.cab", "readme.txt"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // Comparing the whole document also shows that there are no further keys.
       EXPECT_EQ(ParseJson(result.standardOutput),
                 Json::parse(R"({"files": [{"name": "readme.txt", "ok": true, "error": null}],
                                 "ok": true})"));
     }},

    // ---- Info ----
    {"InfoAsJson",
     PutStandardSet,
     {"-i", "--json", "cabinet1.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       const Json document = ParseJson(result.standardOutput);
       ASSERT_EQ(document["cabinets"].size(), 3u);
       EXPECT_EQ(document["cabinets"][0]["name"], "cabinet1.cab");
       // The ends of the chain are empty strings, not null and not missing keys.
       EXPECT_EQ(document["cabinets"][0]["prevCabinet"], "");
       EXPECT_EQ(document["cabinets"][0]["nextCabinet"], "cabinet2.cab");
       EXPECT_EQ(document["cabinets"][1]["prevCabinet"], "cabinet1.cab");
       // The disk labels count from one while index counts from zero, so cabinets[1] points to
       // "disk 3".
       EXPECT_EQ(document["cabinets"][1]["nextDisk"], "disk 3");
       EXPECT_EQ(document["cabinets"][2]["index"], 2);
       EXPECT_EQ(document["cabinets"][2]["reserve"],
                 Json::parse(R"({"header": 0, "folder": 0, "data": 0})"));
       ASSERT_EQ(document["folders"].size(), 2u);
       EXPECT_EQ(document["folders"][0]["method"], "mszip");
       EXPECT_EQ(document["folders"][0]["blocks"], 5);  // 4 blocks, one split in two parts
       EXPECT_EQ(document["folders"][0]["files"], 3);
       EXPECT_EQ(document["folders"][1]["method"], "stored");
       EXPECT_EQ(document["files"], 6);
     }},
    {"InfoAsText",
     PutStandardSet,
     {"-i", "cabinet3.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // Blocks are counted as the parts found in the cabinets, and cabinets from zero, so folder
       // 0 lies in the members 0 to 1.
       EXPECT_TRUE(
           Contains(result.standardOutput, "folder 0: mszip, 5 blocks, cabinets 0 to 1, 3 files"))
           << result.standardOutput;
       EXPECT_TRUE(Contains(result.standardOutput, "6 files in 2 folders and 3 cabinets"));
     }},
    {"InfoTakesNoPattern",
     PutStandardSet,
     {"-i", "cabinet1.cab", "*"},
     2,
     StandardErrorMentions({"PATTERN"})},

    // ---- Pipe ----
    {"PipesTheMatchingFilesInOrder",
     PutStandardSet,
     {"-p", "cabinet3.cab", "data/*", "readme*"},
     0,
     [](const Workspace& work, const ProgramResult& result) {
       // The patterns name data first, but the files come in the order of the set, so the readme
       // leads. Nothing may stand between their bytes.
       Bytes expected = Readme;
       expected.insert(expected.end(), Big.begin(), Big.end());
       expected.insert(expected.end(), Tail.begin(), Tail.end());
       EXPECT_EQ(ToBytes(result.standardOutput), expected);
       EXPECT_EQ(result.standardError, "");
       EXPECT_EQ(Files(work.dir.path()).size(), 3u);  // the cabinets only
     }},

    // ---- A missing member, a damaged block, unsupported methods ----
    {"AMissingMemberLeavesTheOthersExtracted",
     [](Workspace& work) {
       PutStandardSet(work);
       // The set is written whole and its middle member is then removed, so the first cabinet
       // still names the missing one.
       unlink((work.dir / "cabinet2.cab").c_str());
     },
     {"-d", "out", "cabinet1.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       const std::map<std::string, Bytes> files = Files(work.out());
       // The readme lies wholly in the first block, which cabinet 1 holds, so it can be decoded
       // without the missing member. big.bin runs on into cabinet 2 and cannot.
       EXPECT_EQ(files.count("readme.txt"), 1u);
       EXPECT_EQ(files.count("data/big.bin"), 0u);
       EXPECT_TRUE(Contains(result.standardError, "cabinet2.cab")) << result.standardError;
       // Which other files come out is left open, but one that does must be complete.
       for (const auto& [name, bytes] : files)
         EXPECT_EQ(bytes, StandardTree().at(name)) << name;
     }},
    {"AMissingMemberFromTheLastSide",
     [](Workspace& work) {
       PutStandardSet(work);
       // Here the missing member lies before the one given, so it is found by following the links
       // backwards.
       unlink((work.dir / "cabinet1.cab").c_str());
     },
     {"-l", "--json", "cabinet3.cab"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       const Json document = ParseJson(result.standardOutput);
       ASSERT_FALSE(document["cabinets"].empty());
       // The missing member keeps its place at the front of the list, with the reason in error.
       EXPECT_TRUE(document["cabinets"][0]["error"].is_string());
       EXPECT_TRUE(Contains(result.standardError, "cabinet1.cab")) << result.standardError;
     }},
    {"ADamagedBlockLeavesEveryOtherFileExtracted",
     PutSetWithDamagedBlock,
     {"-d", "out", "cabinet2.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       const std::map<std::string, Bytes> files = Files(work.out());
       // The damage is in folder 1, so the three files of folder 0 must all come out.
       EXPECT_EQ(
           files.count("readme.txt") + files.count("data/big.bin") + files.count("data/tail.txt"),
           3u);
       EXPECT_LT(files.size(), 6u);
       for (const auto& [name, bytes] : files)
         EXPECT_EQ(bytes, StandardTree().at(name)) << name;  // no partial file under any name
       EXPECT_TRUE(Contains(result.standardError, " of folder 1")) << result.standardError;
       // Each of the six files is either there or has exactly one line: with three extracted,
       // three lines are expected.
       ExpectProblemLines(result.standardError, 6 - files.size());
     }},
    {"AFailedExtractionKeepsTheExistingFile",
     [](Workspace& work) {
       PutSetWithDamagedBlock(work);
       mkdir(work.out().c_str(), 0755);
       mkdir((work.out() + "/docs").c_str(), 0755);
       // A file of the same name is there before the failed extraction and must keep its bytes.
       // Two problems are expected although one name is given, because patterns ignore ASCII case
       // and docs/manual.txt matches as well.
       Put(work.out() + "/docs/Manual.txt", ToBytes("mine"));
     },
     {"-d", "out", "cabinet1.cab", "docs/Manual.txt"},
     1,
     All(ExtractsExactly({{"docs/Manual.txt", ToBytes("mine")}}, 2))},
    {"UnsupportedMethodsAreListedAndReported",
     [](Workspace& work) { PutCabinet(work, "methods.cab", UnsupportedMethods()); },
     {"-d", "out", "methods.cab"},
     1,
     All(ExtractsExactly({{"first.txt", ToBytes("first\n")}, {"last.txt", ToBytes("last\n")}}, 3),
         StandardErrorMentions(
             {"method2.bin", "(quantum)", "method3.bin", "(lzx)", "method5.bin", "(unknown)"}))},
    {"UnsupportedMethodsInTheListing",
     [](Workspace& work) { PutCabinet(work, "methods.cab", UnsupportedMethods()); },
     {"-l", "--json", "methods.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // Listing needs no decoding, so the unreadable folders are listed with their methods and
       // the exit status stays 0.
       const Json document = ParseJson(result.standardOutput);
       std::vector<std::string> methods;
       for (const Json& file : document["files"])
         methods.push_back(file["method"]);
       EXPECT_EQ(methods,
                 (std::vector<std::string>{"stored", "quantum", "lzx", "unknown", "stored"}));
     }},

    // ---- Unsafe names and links ----
    {"UnsafeNamesStayInsideTheDirectory",
     [](Workspace& work) {
       // The directory really exists, so a file that climbed out of out/ would succeed in landing
       // there and be noticed.
       mkdir((work.dir / Outside).c_str(), 0755);
       PutCabinet(work, "unsafe.cab",
                  CabinetOfNames({"..\\outside\\dotdot.txt", "/abs.txt", "\\root.txt",
                                  "C:\\drive.txt", "..", "fine.txt"}));
     },
     {"-d", "out", "unsafe.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       // The contents are the stored names, which shows that ..\outside\dotdot.txt went to
       // outside/dotdot.txt below out/. The name ".." has nothing left once its unsafe part is
       // dropped, so no file comes of it.
       EXPECT_EQ(Files(work.out()), (std::map<std::string, Bytes>{
                                        {"outside/dotdot.txt", ToBytes("..\\outside\\dotdot.txt")},
                                        {"abs.txt", ToBytes("/abs.txt")},
                                        {"root.txt", ToBytes("\\root.txt")},
                                        {"drive.txt", ToBytes("C:\\drive.txt")},
                                        {"fine.txt", ToBytes("fine.txt")}}));
       EXPECT_TRUE(Files(work.dir / Outside).empty());
       // Five of the six names are reported: four that were changed and the one with nothing left.
       // Only fine.txt passes without a line.
       ExpectProblemLines(result.standardError, 5);
     }},
    {"ALinkInTheDirectoryIsNotFollowed",
     [](Workspace& work) {
       mkdir((work.dir / Outside).c_str(), 0755);
       mkdir(work.out().c_str(), 0755);
       // One link stands where a folder is needed, the other where a file goes. Following either
       // would write into outside.
       symlink("../outside", (work.out() + "/docs").c_str());
       symlink("../outside/victim", (work.out() + "/readme.txt").c_str());
       Put(work.dir / Outside + "/victim", ToBytes("precious"));
       PutStandardSet(work);
     },
     {"-d", "out", "cabinet1.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       // outside must hold the victim alone, with its bytes unchanged: nothing was added through
       // the first link and nothing written through the second.
       EXPECT_EQ(Files(work.dir / Outside),
                 (std::map<std::string, Bytes>{{"victim", ToBytes("precious")}}));
       // The link where a file goes is replaced by the file; the one where a folder is needed
       // stops the two files below it.
       EXPECT_EQ(ReadWholeFile(work.out() + "/readme.txt"), Readme);
       EXPECT_EQ(Files(work.out()),
                 Without(StandardTree(), {"docs/Manual.txt", "docs/manual.txt"}));
       // The two manuals below the linked folder are the only problems; replacing the link at
       // readme.txt is not one.
       ExpectProblemLines(result.standardError, 2);
       EXPECT_TRUE(Contains(result.standardError, "symbolic link")) << result.standardError;
     }},
    {"AFileWhereAnEarlierFileNeedsAFolder",
     [](Workspace& work) {
       // The file a is written first, and a\b then needs a folder of that name. The earlier file
       // stays and only the later one fails.
       PutCabinet(work, "clash.cab", CabinetOfNames({"a", "a\\b"}));
     },
     {"-d", "out", "clash.cab"},
     1,
     All(ExtractsExactly({{"a", ToBytes("a")}}, 1),
         StandardErrorMentions({"a/b", ": a is not a directory"}))},

    // ---- Keep ----
    {"KeepNeverReplacesAnExistingFile",
     PutStandardSetAndMyReadme,
     {"-k", "-d", "out", "cabinet1.cab"},
     1,
     All(ExtractsExactly(StandardTreeWithMyReadme(), 1),
         StandardErrorMentions({"readme.txt", "kept"}))},
    {"WithoutKeepAnExistingFileIsReplaced",
     PutStandardSetAndMyReadme,
     {"-d", "out", "cabinet1.cab"},
     0,
     ExtractsExactly(StandardTree())},

    // ---- The cabinets read are never replaced ----
    {"AStoredNameEqualToTheCabinetsOwnIsNotExtractedOverIt",
     [](Workspace& work) {
       const std::vector<BuiltCabinet> set = SetNamingItsCabinets();
       // The check of a file landing on a later member needs exactly two cabinets, so a change in
       // how the builder splits is caught here.
       ASSERT_EQ(set.size(), 2u);
       PutSet(work, set);
     },
     {"-d", ".", "disk1.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       ExpectCabinetsIntact(work, SetNamingItsCabinets());
       EXPECT_EQ(ReadWholeFile(work.dir / "notes.txt"), TextBytes(40000, 7));
       EXPECT_EQ(Files(work.dir.path()).size(), 3u);  // the two cabinets and notes.txt
       // In each line the first name is the cabinet the file begins in and the second the file
       // itself, so the two lines name the same pair the other way round.
       EXPECT_EQ(result.standardError,
                 "quillo-cab: disk1.cab: disk2.cab: would replace a cabinet of the set\n"
                 "quillo-cab: disk2.cab: disk1.cab: would replace a cabinet of the set\n");
     }},
    {"OpenedFromALaterMemberWithKeepTheCabinetsStayToo",
     [](Workspace& work) { PutSet(work, SetNamingItsCabinets()); },
     {"-k", "disk2.cab", "disk*"},
     1,
     All([](const Workspace& work,
            const ProgramResult&) { ExpectCabinetsIntact(work, SetNamingItsCabinets()); },
         StandardErrorMentions({"disk1.cab: would replace a cabinet of the set",
                                "disk2.cab: would replace a cabinet of the set"}))},
    {"AHardLinkToACabinetWhereAFileGoesIsNotReplaced",
     [](Workspace& work) {
       PutStandardSet(work);
       mkdir(work.out().c_str(), 0755);
       // A hard link is the same file under another name, so comparing paths would not reveal the
       // cabinet. The row passes only if the tool recognises the file itself.
       if (link((work.dir / "cabinet3.cab").c_str(), (work.out() + "/readme.txt").c_str()) != 0)
         ADD_FAILURE() << "cannot link";
     },
     {"-d", "out", "cabinet1.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       const std::vector<BuiltCabinet> set = BuildSet(StandardFolders(), StandardOptions());
       // A fresh build gives the bytes the cabinet had before the run.
       EXPECT_EQ(ReadWholeFile(work.dir / "cabinet3.cab"), set.back().bytes);
       std::map<std::string, Bytes> expected = StandardTree();
       expected["readme.txt"] = set.back().bytes;  // still the link to the cabinet
       EXPECT_EQ(Files(work.out()), expected);
       EXPECT_EQ(result.standardError,
                 "quillo-cab: cabinet1.cab: readme.txt: would replace a cabinet of the set\n");
     }},
    {"ALinkOverACabinetsNameIsReplacedNotFollowed",
     [](Workspace& work) {
       PutStandardSet(work);
       mkdir(work.out().c_str(), 0755);
       // Unlike the hard link above, a symbolic link is an entry of its own. Replacing it leaves
       // the cabinet alone, so this succeeds with exit status 0.
       symlink("../cabinet1.cab", (work.out() + "/readme.txt").c_str());
     },
     {"-d", "out", "cabinet1.cab"},
     0,
     [](const Workspace& work, const ProgramResult&) {
       const std::vector<BuiltCabinet> set = BuildSet(StandardFolders(), StandardOptions());
       // The cabinet is checked separately, because a write through the link would leave the right
       // bytes readable at out/readme.txt as well.
       EXPECT_EQ(ReadWholeFile(work.dir / "cabinet1.cab"), set.front().bytes);
       EXPECT_EQ(Files(work.out()), StandardTree());
     }},

    // ---- Record order ----
    {"ListsFilesInTheOrderTheCabinetStoresThem",
     PutInterleaved,
     {"-l", "--json", "turns.cab"},
     0,
     ListsNames({"second/b.txt", "first/a.txt", "same.txt", "same.txt"})},
    {"TestsInTheOrderTheCabinetStoresThem",
     PutInterleaved,
     {"-t", "turns.cab"},
     0,
     StandardOutputIs("second/b.txt: OK\nfirst/a.txt: OK\nsame.txt: OK\nsame.txt: OK\n"
                      "all 4 files OK\n")},
    {"ExtractsInTheOrderTheCabinetStoresThemTheLastOfANameRemaining",
     PutInterleaved,
     {"-v", "-d", "out", "turns.cab"},
     0,
     All(StandardOutputIs("second/b.txt\nfirst/a.txt\nsame.txt\nsame.txt\n"),
         [](const Workspace& work, const ProgramResult& result) {
           // Folder 0 comes first in the cabinet, but its same.txt is listed last, and the order
           // of the records decides: it replaces the one from folder 1.
           EXPECT_EQ(Files(work.out()), (std::map<std::string, Bytes>{
                                            {"first/a.txt", ToBytes("a\n")},
                                            {"second/b.txt", ToBytes("b\n")},
                                            {"same.txt", SameFromFolder0}}));
           EXPECT_EQ(result.standardError, "");
         })},
    {"KeepingTheFirstOfANameAndReportingTheLater",
     PutInterleaved,
     {"-k", "-v", "-d", "out", "turns.cab"},
     1,
     All(StandardOutputIs("second/b.txt\nfirst/a.txt\nsame.txt\n"),
         [](const Workspace& work, const ProgramResult& result) {
           // With -k the first record listed wins, again by its place in the table and not by the
           // folder it comes from. The other is reported and sets exit status 1.
           EXPECT_EQ(ReadWholeFile(work.out() + "/same.txt"), SameFromFolder1);
           EXPECT_EQ(result.standardError, "quillo-cab: turns.cab: same.txt: exists, kept\n");
         })},
    {"AFileKeptOutAfterItWasWrittenKeepsItsWarning",
     [](Workspace& work) {
       CabinetBuilder cabinet;
       // Once the unsafe part is dropped this name becomes same.txt too, so the two records
       // compete for one path.
       cabinet.AddFolderWithFiles(TypeMszip, {{"..\\same.txt", SameFromFolder0}});
       cabinet.AddFolderWithFiles(TypeStored, {{"same.txt", SameFromFolder1}});
       std::deque<FileEntry>& files = cabinet.files();
       files = {files[1], files[0]};  // the folder 1 file listed first, decoded last
       PutCabinet(work, "up.cab", cabinet);
     },
     {"-k", "-d", "out", "up.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       EXPECT_EQ(Files(work.out()), (std::map<std::string, Bytes>{{"same.txt", SameFromFolder1}}));
       // Both lines are about the same record: the warning that its name was changed must remain
       // even though the file is kept out in the end.
       EXPECT_EQ(result.standardError,
                 "quillo-cab: up.cab: ../same.txt: unsafe parts of the name dropped, extracting as "
                 "same.txt\n"
                 "quillo-cab: up.cab: ../same.txt: exists, kept\n");
     }},

    // ---- Choosing files: excludes, folders, other members of the set ----
    {"ExcludeLeavesOutWhatItMatchesFoldersToo",
     PutStandardSet,
     {"-d", "out", "--exclude=docs", "cabinet1.cab", "--exclude", "*.BIN"},
     0,
     ExtractsExactly(Without(StandardTree(), {"docs/Manual.txt", "docs/manual.txt", "data/big.bin"}))},
    {"DashXExtractsWhatItNamesNotExcludesIt",
     PutStandardSet,
     {"-x", "-d", "out", "cabinet1.cab", "readme.txt"},
     0,
     ExtractsExactly({{"readme.txt", Readme}})},
    {"AnExcludeMatchingNothingIsNoProblem",
     PutStandardSet,
     {"-l", "--json", "--exclude=nothing", "cabinet1.cab"},
     0,
     ListsNames(StandardNames)},
    {"APatternNamingAFolderSelectsItsFiles",
     PutStandardSet,
     {"-d", "out", "cabinet1.cab", "DATA"},
     0,
     ExtractsExactly({{"data/big.bin", Big}, {"data/tail.txt", Tail}})},
    {"APatternNamingAFolderWithASlash",
     PutStandardSet,
     {"-l", "--json", "cabinet1.cab", "docs/"},
     0,
     ListsNames({"docs/Manual.txt", "docs/manual.txt"})},
    {"AFolderPatternDoesNotMatchABeginningOfAName",
     PutStandardSet,
     {"-l", "--json", "cabinet1.cab", "doc", "readme"},
     1,
     All(ListsNames({}), StandardErrorMentions({"doc: no file matches", "readme: no file matches"}))},
    {"OtherMembersOfTheSetAsPatternsAreTheSet",
     PutStandardSet,
     {"-t", "cabinet1.cab", "cabinet2.cab", "cabinet3.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // The further cabinet names do not act as patterns, which would match no file; they are
       // recognised as members, and with no pattern left all six files are tested.
       EXPECT_TRUE(Contains(result.standardOutput, "all 6 files OK")) << result.standardOutput;
       EXPECT_EQ(result.standardError, "");
     }},
    {"OtherMembersBesidePatterns",
     PutStandardSet,
     {"-d", "out", "cabinet2.cab", "cabinet1.cab", "readme.txt", "./cabinet3.cab"},
     0,
     ExtractsExactly({{"readme.txt", Readme}})},
    {"MembersBeyondAMissingOneAreStillTheSet",
     [](Workspace& work) {
       PutStandardSet(work);
       unlink((work.dir / "cabinet2.cab").c_str());
     },
     {"-t", "cabinet1.cab", "cabinet3.cab"},  // cabinet*.cab as the shell expands it
     1,
     [](const Workspace&, const ProgramResult& result) {
       // Every file is tested: readme.txt needs only the first cabinet, the rest fail for the
       // missing one; cabinet3.cab, which the set never reached, is no pattern matching nothing.
       EXPECT_TRUE(Contains(result.standardOutput, "readme.txt")) << result.standardOutput;
       EXPECT_FALSE(Contains(result.standardOutput, "no file tested")) << result.standardOutput;
       EXPECT_FALSE(Contains(result.standardError, "no file matches")) << result.standardError;
     }},
    {"ACabinetOfAnotherSetStaysAPattern",
     [](Workspace& work) {
       PutStandardSet(work);
       // This cabinet exists and is readable but does not belong to the set, so its name is still
       // taken as a pattern. It matches nothing, and no file is tested.
       PutCabinet(work, "other.cab", CabinetOfNames({"x"}));
     },
     {"-t", "cabinet1.cab", "other.cab"},
     1,
     All(StandardOutputIs("no file tested\n"), StandardErrorMentions({"other.cab: no file matches"}))},
    {"AMemberThatIsAlsoAStoredNameSelectsThatFile",
     [](Workspace& work) { PutSet(work, SetNamingItsCabinets()); },
     {"-p", "disk1.cab", "disk2.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // disk2.cab is both a member and a stored name. The stored name wins, so only that file is
       // piped and not the whole set.
       EXPECT_EQ(ToBytes(result.standardOutput), TextBytes(40000, 6));
     }},

    // ---- Where files land and what is left alone ----
    {"SkipExistingLeavesThemSilently",
     PutStandardSetAndMyReadme,
     {"-n", "-d", "out", "cabinet1.cab"},
     0,
     ExtractsExactly(StandardTreeWithMyReadme())},
    {"SkipExistingLongWithVerboseNamesOnlyWhatIsWritten",
     PutStandardSetAndMyReadme,
     {"--skip-existing", "-v", "-d", "out", "cabinet1.cab", "*.txt"},
     0,
     All(StandardOutputIs("data/tail.txt\ndocs/Manual.txt\ndocs/manual.txt\nlocked.txt\n"),
         [](const Workspace& work, const ProgramResult& result) {
           // A file passed over with -n gets neither a name on standard output nor a problem, in
           // contrast to -k.
           EXPECT_EQ(ReadWholeFile(work.out() + "/readme.txt"), ToBytes("mine"));
           EXPECT_EQ(result.standardError, "");
         })},
    {"JunkPathsPutsEveryFileInTheDirectory",
     PutStandardSet,
     {"-j", "-C", "out", "cabinet1.cab", "data/*", "locked.txt"},
     0,
     ExtractsExactly({{"big.bin", Big}, {"tail.txt", Tail}, {"locked.txt", Locked}})},
    {"StripComponentsDropsLeadingFoldersAndFilesWithoutMore",
     PutStandardSet,
     {"--strip-components=1", "--directory=out", "cabinet1.cab"},
     0,
     ExtractsExactly({{"big.bin", Big},
                      {"tail.txt", Tail},
                      {"Manual.txt", ManualUpper},
                      {"manual.txt", ManualLower}})},
    {"JunkAndStripKeepUnsafeNamesInside",
     [](Workspace& work) {
       mkdir((work.dir / Outside).c_str(), 0755);
       // The climbing parts stand at the beginning, in the middle and after a drive, so neither
       // dropping folders nor stripping components may bring one of them back into effect.
       PutCabinet(work, "unsafe.cab",
                  CabinetOfNames({"..\\outside\\dotdot.txt", "x\\..\\..\\outside\\up.txt",
                                  "C:\\..\\deep\\drive.txt"}));
     },
     {"-j", "--strip-components=1", "-d", "out", "unsafe.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       EXPECT_EQ(Files(work.out()),
                 (std::map<std::string, Bytes>{{"dotdot.txt", ToBytes("..\\outside\\dotdot.txt")},
                                               {"up.txt", ToBytes("x\\..\\..\\outside\\up.txt")},
                                               {"drive.txt", ToBytes("C:\\..\\deep\\drive.txt")}}));
       EXPECT_TRUE(Files(work.dir / Outside).empty());
       // The warning about unsafe parts is given for each of the three, although -j would have
       // dropped those folders anyway.
       ExpectProblemLines(result.standardError, 3);
     }},
    {"JunkPathsNeverOverACabinetOfTheSet",
     [](Workspace& work) {
       // With its folder dropped, deep\own.cab would land on the cabinet being read, since no
       // other directory is given.
       PutCabinet(work, "own.cab", CabinetOfNames({"deep\\own.cab", "deep\\fine.txt"}));
     },
     {"-j", "own.cab"},
     1,
     [](const Workspace& work, const ProgramResult& result) {
       EXPECT_EQ(ReadWholeFile(work.dir / "own.cab"),
                 CabinetOfNames({"deep\\own.cab", "deep\\fine.txt"}).Build());
       // The second file is still extracted, so refusing one does not stop the run.
       EXPECT_EQ(ReadWholeFile(work.dir / "fine.txt"), ToBytes("deep\\fine.txt"));
       EXPECT_EQ(result.standardError,
                 "quillo-cab: own.cab: deep/own.cab: would replace a cabinet of the set\n");
     }},
    {"PipeAsTarSpellsIt",
     PutStandardSet,
     {"-O", "cabinet1.cab", "readme.txt"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(ToBytes(result.standardOutput), Readme);
     }},

    // ---- Stored names for quillo ----
    {"StoredNamesAsTheyAreOneALine",
     [](Workspace& work) {
       PutStandardSet(work);
       // These names have a byte that is not UTF-8, a backslash and a tab. With --stored-names all
       // of them must come out unchanged, one name a line, without header or total.
       PutCabinet(work, "odd.cab", CabinetOfNames({"dir\\caf\xE9.txt", "tab\there"}));
     },
     {"-l", "--stored-names", "odd.cab"},
     0,
     All(StandardOutputIs("dir\\caf\xE9.txt\ntab\there\n"),
         [](const Workspace&, const ProgramResult& result) {
           EXPECT_EQ(result.standardError, "");
         })},
    {"StoredNamesInRecordOrderOfTheSet",
     PutStandardSet,
     {"-lq", "--stored-names", "cabinet2.cab", "data", "locked.txt"},
     0,
     StandardOutputIs("data\\big.bin\ndata\\tail.txt\nlocked.txt\n")},

    // ---- Messages ----
    {"CausesBuiltFromStoredNamesAreEscaped",
     [](Workspace& work) {
       // The first name becomes a file and the second needs a folder in its place, so the control
       // character turns up twice in the message: in the name and in the cause.
       PutCabinet(work, "odd.cab", CabinetOfNames({"bell\x07", "bell\x07\\below.txt"}));
     },
     {"-d", "out", "odd.cab"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(result.standardError,
                 "quillo-cab: odd.cab: bell\\x07/below.txt: bell\\x07 is not a directory\n");
     }},
    {"ALinkInTheWayIsNamedEscaped",
     [](Workspace& work) {
       mkdir(work.out().c_str(), 0755);
       // The name of the link holds a sequence that clears a terminal's screen, so the message
       // about it must show the escape byte in visible form.
       symlink(".", (work.out() + "/esc\x1B[2J").c_str());
       PutCabinet(work, "odd.cab", CabinetOfNames({"esc\x1B[2J\\file.txt"}));
     },
     {"-d", "out", "odd.cab"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(result.standardError,
                 "quillo-cab: odd.cab: esc\\x1B[2J/file.txt: esc\\x1B[2J is a symbolic link, not "
                 "followed\n");
     }},
    {"TestReportsAFailedFileOnce",
     PutSetWithDamagedBlock,
     {"-t", "cabinet1.cab", "locked.txt"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       // The failed file has no line of its own on standard output, only the count; the reason is
       // on standard error and is not repeated.
       EXPECT_EQ(result.standardOutput, "1 file FAILED\n");
       EXPECT_EQ(Lines(result.standardError).size(), 1u) << result.standardError;
       EXPECT_TRUE(Contains(result.standardError, "locked.txt: checksum mismatch"))
           << result.standardError;
     }},
    {"TestCountsOneFileInTheSingular",
     PutStandardSet,
     {"-t", "cabinet1.cab", "readme.txt"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // One file is neither "all" nor plural, unlike "all 2 files OK" in the row above that tests
       // data.
       EXPECT_EQ(result.standardOutput, "readme.txt: OK\n1 file OK\n");
     }},
    {"AMissingMemberIsNamedWithThePathSearchedAndItsDisk",
     [](Workspace& work) {
       PutStandardSet(work);
       unlink((work.dir / "cabinet2.cab").c_str());
     },
     {"-t", "cabinet1.cab", "readme.txt"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       // The readme itself can be read from the first cabinet, yet the missing member is reported
       // first and sets exit status 1. The message gives the name looked for, the disk label and
       // the system's reason.
       EXPECT_EQ(Lines(result.standardError).at(0),
                 "quillo-cab: cabinet2.cab: member of the set not read: cabinet not found (looked "
                 "for cabinet2.cab, disk \"disk 2\"): No such file or directory");
     }},
    {"AListingOfAnIncompleteSetEndsSayingSo",
     [](Workspace& work) {
       PutStandardSet(work);
       unlink((work.dir / "cabinet3.cab").c_str());
     },
     {"-l", "cabinet1.cab", "readme.txt"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       // The last line tells the reader that the listing may lack files. The count is of members
       // read, two of the three.
       EXPECT_EQ(Lines(result.standardOutput).back(),
                 "incomplete set: 2 members read, cabinet3.cab not read");
     }},
    {"CabinetsAreNamedByFileNameThroughout",
     [](Workspace& work) {
       mkdir((work.dir / "sets").c_str(), 0755);
       // The set lies one folder down, so a message that used the path as typed would begin with
       // sets/ and fail the comparison.
       if (!WriteToDirectory(BuildSet(StandardFolders(), StandardOptions()), work.dir / "sets"))
         ADD_FAILURE() << "cannot write the set";
     },
     {"-t", "sets/cabinet2.cab", "readme.txt", "nothing*"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(result.standardError, "quillo-cab: cabinet2.cab: nothing*: no file matches\n");
     }},
    {"PipedNamesCarryNoProblemPrefix",
     PutStandardSet,
     {"-p", "-v", "cabinet1.cab", "docs/*"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // With -p standard output carries the bytes of the files, so the names asked for by -v go
       // to standard error, without the prefix that marks a problem.
       EXPECT_EQ(result.standardError, "docs/Manual.txt\ndocs/manual.txt\n");
     }},
    {"JsonSaysWhyNothingCouldBeRead",
     [](Workspace& work) { Put(work.dir / "text.cab", ToBytes("just text")); },
     {"-l", "--json", "text.cab"},
     2,
     [](const Workspace&, const ProgramResult& result) {
       // When nothing could be read the document holds the error alone, with no empty lists beside
       // it, and the same problem still has its line on standard error.
       EXPECT_EQ(ParseJson(result.standardOutput),
                 Json::parse(R"({"error": "text.cab: not a cabinet"})"));
       EXPECT_EQ(Lines(result.standardError).size(), 1u);
     }},
    {"TestJsonSaysWhyNothingCouldBeRead",
     [](Workspace&) {},
     {"-t", "--json", "none.cab"},
     2,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_TRUE(ParseJson(result.standardOutput)["error"].is_string()) << result.standardOutput;
     }},
    {"ADirectoryAsCabinetIsSaidToBeOne",
     [](Workspace& work) { mkdir((work.dir / "dir.cab").c_str(), 0755); },
     {"-l", "dir.cab"},
     2,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(result.standardError, "quillo-cab: dir.cab: is a directory\n");
     }},
    {"AFifoAsCabinetIsNotARegularFile",
     [](Workspace& work) { mkfifo((work.dir / "fifo.cab").c_str(), 0644); },
     {"-t", "fifo.cab"},
     2,
     [](const Workspace&, const ProgramResult& result) {
       // Opening a FIFO for reading normally waits for a writer, and here none comes. The tool has
       // to recognise it without waiting, or this row would hang.
       EXPECT_EQ(result.standardError, "quillo-cab: fifo.cab: is not a regular file\n");
     }},
    {"DashAsCabinetIsNotStandardInput",
     [](Workspace&) {},
     {"-l", "-"},
     2,
     StandardErrorMentions({"quillo-cab: -: not found", "standard input"})},
    {"AnOptionGivenAnArgumentIsNamedAsTyped",
     PutStandardSet,
     {"--json=\x01", "-l", "cabinet1.cab"},
     2,
     FirstProblemIs("option takes no argument: --json=\\x01")},
    {"ALongOptionIsNotNamedByItsLetter",
     PutStandardSet,
     {"--list=x", "cabinet1.cab"},
     2,
     FirstProblemIs("option takes no argument: --list=x")},
    {"AnAmbiguousAbbreviationIsNamedSo",
     PutStandardSet,
     {"--st", "cabinet1.cab"},
     2,
     FirstProblemIs("ambiguous option: --st (--strip-components, --stored-names)")},

    {"VerboseListingNamesTheSetAndSizesItsFolders",
     PutStandardSet,
     {"-l", "-v", "cabinet2.cab"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       const std::vector<std::string> lines = Lines(result.standardOutput);
       // The lines are picked by position: 0 names the set, 3 and 4 are its folders, 8 is the
       // first file and the last is the total. The length is checked before any is indexed.
       ASSERT_GE(lines.size(), 13u) << result.standardOutput;
       EXPECT_EQ(lines[0], "set 0x5151, 3 cabinets: cabinet1.cab, cabinet2.cab, cabinet3.cab");
       // The packed size is added up from the builder's own blocks, so a different compressor
       // library does not break the row.
       uint64_t mszipStored = 0;
       for (CabinetBuilder& cabinet : DescribeSet(StandardFolders(), StandardOptions())) {
         for (const Folder& folder : cabinet.folders()) {
           for (const DataBlock& block : folder.blocks)
             if (folder.compressionType == TypeMszip) mszipStored += block.data.size();
         }
       }
       const std::vector<std::string> mszip = Words(lines[3]);
       ASSERT_EQ(mszip.size(), 7u) << lines[3];
       EXPECT_EQ(mszip[1], "mszip");
       EXPECT_EQ(mszip[2], std::to_string(mszipStored));
       EXPECT_EQ(mszip[3], "104000");  // readme, big and tail
       // A stored folder takes as much room as its files, 42010 bytes, which saves 0.0%. The last
       // two fields are its 3 block parts and 3 files.
       EXPECT_EQ(Words(lines[4]),
                 (std::vector<std::string>{"1", "stored", "42010", "42010", "0.0%", "3", "3"}));
       EXPECT_EQ(Words(lines[8]), (std::vector<std::string>{"1000", "2024-01-01", "12:00:00",
                                                           "---a", "mszip", "0", "readme.txt"}));
       // 104000 bytes of folder 0 and 42010 of folder 1 make 146010.
       EXPECT_EQ(Words(lines.back()), (std::vector<std::string>{"146010", "6", "files"}));
       EXPECT_EQ(result.standardError, "");
     }},
    {"VerboseListingOfAnIncompleteSet",
     [](Workspace& work) {
       PutStandardSet(work);
       unlink((work.dir / "cabinet3.cab").c_str());
     },
     {"-l", "-v", "cabinet1.cab", "docs/*"},
     1,
     [](const Workspace&, const ProgramResult& result) {
       const std::vector<std::string> lines = Lines(result.standardOutput);
       ASSERT_GE(lines.size(), 4u) << result.standardOutput;
       // The missing member is known by name from the cabinet before it, so it is counted among
       // the three and marked.
       EXPECT_EQ(lines[0],
                 "set 0x5151, 3 cabinets: cabinet1.cab, cabinet2.cab, cabinet3.cab (not read)");
       // Folder 1 runs on into the missing member: it cannot be measured.
       const std::vector<std::string> stored = Words(lines[3]);
       // The range below takes five words, so a shorter line has to stop the check here.
       ASSERT_GE(stored.size(), 5u) << lines[3];
       // The three dashes stand for the packed size, the size and the ratio.
       EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 5),
                 (std::vector<std::string>{"1", "stored", "-", "-", "-"}));
       EXPECT_EQ(lines.back(), "incomplete set: 2 members read, cabinet3.cab not read");
     }},

    {"JsonListingIsOneIndentedDocument",
     PutSetWithDamagedBlock,
     {"-l", "--json", "cabinet1.cab"},
     0,
     ExpectsWholeIndentedDocument},
    {"JsonTestIsOneIndentedDocument",
     PutSetWithDamagedBlock,
     {"-t", "--json", "cabinet1.cab"},
     1,
     ExpectsWholeIndentedDocument},
    {"JsonInfoIsOneIndentedDocument",
     PutStandardSet,
     {"-i", "--json", "cabinet2.cab"},
     0,
     ExpectsWholeIndentedDocument},
    {"JsonListingOfACabinetWithoutFiles",
     [](Workspace& work) {
       CabinetBuilder cabinet;
       // The cabinet has a folder but no file, so the list is empty from the start.
       cabinet.AddFolder(TypeStored);
       PutCabinet(work, "empty.cab", cabinet);
     },
     {"-l", "--json", "empty.cab"},
     0,
     All(ExpectsWholeIndentedDocument,
         [](const Workspace&, const ProgramResult& result) {
           // An empty list is written as [] on the same line, as the library's dump does, and the
           // key is not left out.
           EXPECT_TRUE(Contains(result.standardOutput, "\"files\": []")) << result.standardOutput;
         })},

    // ---- Nothing could be read, usage ----
    {"AMissingCabinet",
     [](Workspace&) {},
     {"-l", "none.cab"},
     2,
     All(StandardErrorMentions({"none.cab"}),
         [](const Workspace&, const ProgramResult& result) {
           EXPECT_EQ(result.standardOutput, "");
           // The reason is given once, and standard output stays empty so that nothing reading it
           // mistakes an error for a listing.
           EXPECT_EQ(Lines(result.standardError).size(), 1u);
         })},
    // The system's own words for a cabinet or a member that cannot be opened.
    {"AMissingCabinetSaysWhatTheSystemSaid",
     [](Workspace&) {},
     {"-t", "none.cab"},
     2,
     StandardErrorMentions({"none.cab: cabinet not found (No such file or directory)"})},
    {"AMissingMemberSaysWhatTheSystemSaid",
     [](Workspace& work) {
       PutStandardSet(work);
       unlink((work.dir / "cabinet3.cab").c_str());
     },
     {"-l", "cabinet1.cab"},
     1,
     StandardErrorMentions({"member of the set not read: cabinet not found (looked for "
                            "cabinet3.cab, disk \"disk 3\"): No such file or directory"})},
    {"NotACabinet",
     [](Workspace& work) { Put(work.dir / "text.cab", ToBytes("just text")); },
     {"-d", "out", "text.cab"},
     2,
     [](const Workspace& work, const ProgramResult& result) {
       // The output directory must not be made before the cabinet is known to be readable.
       EXPECT_FALSE(InspectFile(work.out()).exists);
       EXPECT_TRUE(Contains(result.standardError, "text.cab"));
     }},
    {"AnotherFormatVersion",
     [](Workspace& work) {
       CabinetBuilder cabinet = CabinetOfNames({"a"});
       // Only the version differs from the cabinets other rows read without trouble, so the
       // refusal can come from nothing else.
       cabinet.Version(4, 1);
       PutCabinet(work, "new.cab", cabinet);
     },
     {"-t", "new.cab"},
     2,
     StandardErrorMentions({"new.cab"})},
    {"AUsageError",
     PutStandardSet,
     {"-l", "-t", "cabinet1.cab"},
     2,
     All(StandardErrorMentions({"--help"}),
         [](const Workspace&, const ProgramResult& result) {
           // The hint about --help goes to standard error; standard output stays empty for whoever
           // reads the listing.
           EXPECT_EQ(result.standardOutput, "");
         })},
    {"NoCabinetGiven", [](Workspace&) {}, {}, 2, StandardErrorMentions({"CABINET"})},
    {"Help",
     [](Workspace&) {},
     {"--help"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       EXPECT_EQ(result.standardOutput.rfind("Usage: quillo-cab", 0), 0u);
       EXPECT_EQ(result.standardError, "");
       // It is read in a terminal of 80 columns.
       for (const std::string& line : Lines(result.standardOutput))
         EXPECT_LE(line.size(), 80u) << line;
     }},
    {"Version",
     [](Workspace&) {},
     {"--version"},
     0,
     [](const Workspace&, const ProgramResult& result) {
       // The version comes from the project's header, so a new release needs no change here.
       EXPECT_EQ(result.standardOutput, std::string("quillo-cab ") + QUILLO_VERSION_STRING + "\n");
     }},
};

class QuilloCabTest : public testing::TestWithParam<ToolCase> {};

TEST_P(QuilloCabTest, RunsAsAUserSeesIt) {
  const ToolCase& row = GetParam();
  Workspace work;
  // Without a directory to work in the row stops before it prepares or runs anything.
  ASSERT_FALSE(work.dir.path().empty());
  // Preparation comes before the run, and a failure recorded in it does not stop the row, so the
  // first failure printed is usually the cause.
  row.prepare(work);
  const ProgramResult result = RunProgram(QUILLO_CAB_PROGRAM, row.arguments, work.dir.path());
  // A wrong exit code is recorded and the check still runs; standard error is printed with it to
  // show the cause.
  EXPECT_EQ(result.exitCode, row.exitCode) << result.standardError;
  row.check(work, result);
  // No temporary file is ever left behind.
  for (const auto& [path, bytes] : TreeContents(work.dir.path()))
    EXPECT_FALSE(Contains(path, ".quillo-cab-")) << path;
}

INSTANTIATE_TEST_SUITE_P(Table, QuilloCabTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<ToolCase>& info) {
                           // The names become part of the test names, so each must be unique and
                           // made of letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quillo::test
