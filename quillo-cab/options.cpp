/*
 * Turns the command line into a ToolOptions, or into a text saying what is wrong with it. One loop
 * over getopt_long records each option and stops at the first bad one; rules about how options
 * combine with the mode wait until the loop has ended, since options may come in any order. Help
 * and version are answered between these two stages. Options of -c are passed on to
 * ParseCreationOption. OptionError reads getopt's globals optopt and optind, so it has to run
 * before getopt_long is called again.
 */
#include "quillo-cab/options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <string>

namespace quillo::cabtool {
namespace {

// Long options without a short one.
constexpr int JsonOption = 1000;
// Numbers from 1000 up lie above the value of a letter, so getopt_long's answer for one of these
// cannot be mistaken for a short option. They must also differ from MethodOption and the other
// named values in LongOptions.
constexpr int ExcludeOption = 1001;
constexpr int StripComponentsOption = 1002;
constexpr int StoredNamesOption = 1003;

// The last field of a row is what getopt_long returns, so a long option with a letter there shares
// the case of the short one. The row of nulls ends the table for getopt_long; the loops below that
// walk the table meet it too, which is why they test the name for null.
constexpr struct option LongOptions[] = {
    {"extract", no_argument, nullptr, 'x'},
    {"directory", required_argument, nullptr, 'd'},
    {"list", no_argument, nullptr, 'l'},
    {"test", no_argument, nullptr, 't'},
    {"info", no_argument, nullptr, 'i'},
    {"pipe", no_argument, nullptr, 'p'},
    {"json", no_argument, nullptr, JsonOption},
    {"keep", no_argument, nullptr, 'k'},
    {"skip-existing", no_argument, nullptr, 'n'},
    {"exclude", required_argument, nullptr, ExcludeOption},
    {"junk-paths", no_argument, nullptr, 'j'},
    {"strip-components", required_argument, nullptr, StripComponentsOption},
    {"stored-names", no_argument, nullptr, StoredNamesOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"create", no_argument, nullptr, 'c'},
    {"method", required_argument, nullptr, MethodOption},
    {"split", required_argument, nullptr, SplitOption},
    {"folder-size", required_argument, nullptr, FolderSizeOption},
    {"reserve", required_argument, nullptr, ReserveOption},
    {"set-id", required_argument, nullptr, SetIdOption},
    {"disk-name", required_argument, nullptr, DiskNameOption},
    {"threads", required_argument, nullptr, 'T'},
    {"force", no_argument, nullptr, ForceOption},
    {nullptr, 0, nullptr, 0},
};

// Options may follow CABINET, as with other GNU tools; a pattern that begins with '-' comes after
// "--". The leading ':' makes a missing argument answer ':' rather than '?'. -C and -O are the
// spellings of -d and -p that tar users type.
constexpr const char* ShortOptions = ":xd:C:ltipOknjqvhVcT:123456789";

// 'x' takes the default, and so would a letter not listed, so a new mode needs a case here as well
// as in ParseOptions.
Mode ModeOfOption(int option) {
  switch (option) {
    case 'l':
      return Mode::List;
    case 't':
      return Mode::Test;
    case 'i':
      return Mode::Info;
    case 'p':
    case 'O':
      return Mode::Pipe;
    case 'c':
      return Mode::Create;
    default:
      return Mode::Extract;
  }
}

// The N of --strip-components: decimal digits only. No stored name has more than 128 parts
// (255 bytes), so every larger count, however many digits it has, strips them all alike.
bool ParseComponentCount(const char* text, size_t* count) {
  constexpr size_t Largest = 256;
  const char* end = text + std::strlen(text);
  size_t value = 0;
  // For an unsigned type from_chars accepts no sign, so "-1" stops at its first character and is
  // refused, as "3x" is at the x. On overflow it still runs to the last digit, so a number of
  // thirty digits passes the test below and gives 256, just as 300 does.
  const auto [stop, failure] = std::from_chars(text, end, value);
  if (text == end || stop != end) return false;  // empty, a sign or anything but digits
  *count = failure == std::errc::result_out_of_range || value > Largest ? Largest : value;
  return true;
}

// The long options `word` (`--st`, `--st=x`) abbreviates, after a comma and a space each.
std::string AbbreviatedOptions(const std::string& word) {
  // In "--st=x" the '=' is at 4, so the length is 2 and `typed` is "st". Without a '=' the length
  // is npos - 2, which substr cuts to the rest of the word.
  const std::string typed = word.substr(2, word.find('=') - 2);
  std::string names;
  for (const struct option& option : LongOptions) {
    // rfind from position 0 can match at the start alone, so this tests for a prefix: "st" gives
    // "--strip-components, --stored-names".
    if (option.name != nullptr && std::string(option.name).rfind(typed, 0) == 0)
      names += std::string(names.empty() ? "" : ", ") + "--" + option.name;
  }
  return names;
}

// The offending option as typed. getopt_long leaves optopt 0 for an unknown long option, or an
// abbreviation of several, and the option's value for a long one given an argument it takes
// none of; in these cases the word just read is the option as typed (`--json=1`). Otherwise
// optopt is an unknown short option, which may stand inside a cluster (`-lz`).
std::string OptionError(char** argv) {
  // Whether optopt is the value of an option in the table. The closing row's 0 is kept out by its
  // null name, so an optopt of 0 is never known.
  bool known = false;
  for (const struct option& option : LongOptions)
    known = known || (option.name != nullptr && option.val == optopt);
  const std::string word = argv[optind - 1];
  // "--=x" has no letters before its '=', and an empty prefix would match the whole table.
  if (optopt == 0 && word.rfind("--", 0) == 0 && word.size() > 2 && word[2] != '=') {
    const std::string candidates = AbbreviatedOptions(word);
    // A comma is there only when at least two names matched; a word that begins no option's name
    // goes on to be called unknown.
    if (candidates.find(',') != std::string::npos)
      return "ambiguous option: " + word + " (" + candidates + ")";
  }
  if (optopt == 0) return "unknown option: " + word;
  if (known && word.rfind("--", 0) == 0) return "option takes no argument: " + word;
  // For `-lz` optopt is 'z', which is not in the table, so the text names -z and not the whole
  // cluster.
  return std::string("unknown option: -") + static_cast<char>(optopt);
}

// The options that say where and how files are extracted, which mean nothing to -c.
bool IsExtractionOption(int option) {
  switch (option) {
    case 'd':
    case 'C':
    case 'k':
    case 'n':
    case 'j':
    case ExcludeOption:
    case StripComponentsOption:
      return true;
    default:
      return false;
  }
}

// The option just read as typed: its long name when it was spelt long, else its letter.
std::string OptionAsTyped(int option, int longIndex) {
  if (longIndex >= 0) return std::string("--") + LongOptions[longIndex].name;
  return std::string("-") + static_cast<char>(option);
}

}  // namespace

// Written apart from LongOptions and ShortOptions, so an option changed there has to be changed
// here too.
const char* UsageText() {
  return "Usage: quillo-cab [OPTION]... CABINET [PATTERN]...\n"
         "  or:  quillo-cab -c [OPTION]... CABINET FILE|DIR...\n"
         "Extract, list or test the files of a cabinet, or of the whole set it belongs to.\n"
         "PATTERNs are shell globs matched against names with '/' separators, ignoring the\n"
         "case of ASCII letters; without one, every file.\n"
         "\n"
         "A PATTERN naming a folder (logs, logs/) selects every file under it; one naming\n"
         "another cabinet of the set (quillo-cab -t disk*.cab) is taken as that cabinet.\n"
         "Files are listed, tested and extracted in the order the cabinets store them.\n"
         "\n"
         "  -x, --extract        extract the matching files (the default; it excludes\n"
         "                       nothing: see --exclude)\n"
         "  -d, -C, --directory DIR  extract under DIR (default: the current directory)\n"
         "  -l, --list           list size, last-write time (UTC), attributes and name\n"
         "  -t, --test           decode every matching file and verify its checksums\n"
         "  -i, --info           describe the cabinets of the set and their folders\n"
         "  -p, -O, --pipe       write the matching files' bytes to standard output\n"
         "      --json           with -l, -t or -i: one JSON document on standard output\n"
         "      --stored-names   with -l: only the names as stored (with \\), one a line,\n"
         "                       as quillo takes them\n"
         "      --exclude=PATTERN  leave out the files PATTERN matches (may be repeated)\n"
         "  -k, --keep           never replace an existing file; report each one kept\n"
         "  -n, --skip-existing  never replace an existing file, silently\n"
         "  -j, --junk-paths     extract every file into DIR itself, without its folders\n"
         "      --strip-components=N  drop the first N folders of each name; a file\n"
         "                       with no more than N parts is not extracted\n"
         "  -q, --quiet          print only problems\n"
         "  -v, --verbose        also name each file as it is written; with -l, also the\n"
         "                       set's members and its folders' stored and decoded sizes\n"
         "  -c, --create         make CABINET of the FILEs and DIRs (recursed, stored\n"
         "                       relative to the argument, sorted)\n"
         "      --method=METHOD  with -c: mszip (the default) or stored\n"
         "  -1 ... -9            with -c: the MSZIP level (default 6)\n"
         "      --split=SIZE     with -c: a set of members of at most SIZE bytes, named\n"
         "                       CABINET with its number before the extension\n"
         "      --folder-size=SIZE  with -c: begin a new folder before it would pass SIZE\n"
         "      --reserve=H,F,D  with -c: reserve zero bytes in each header, folder, block\n"
         "      --set-id=N       with -c: the set id (default: derived from the files)\n"
         "      --disk-name=TEXT with -c: the members' disk label ('#' is the number)\n"
         "  -T, --threads=N      with -c: compression threads (default 0: every core)\n"
         "      --force          with -c: replace existing members\n"
         "  SIZE is a number of bytes, or of KiB, MiB or GiB with K, M or G after it.\n"
         "  -h, --help           show this help\n"
         "  -V, --version        show the version\n"
         "\n"
         "Exit status: 0 when everything asked for succeeded, 1 when some files could not\n"
         "be listed, tested or extracted or standard output failed, 2 for a usage error or\n"
         "when nothing could be read (with --json, a document {\"error\": ...} says why).\n";
}

ParseOutcome ParseOptions(int argc, char** argv, ToolOptions* options, std::string* error) {
  *options = ToolOptions{};
  // The mode has a value before the user chooses one, so a flag tells the two apart. Giving the
  // same mode twice passes; -l with -t does not.
  bool modeGiven = false;
  bool help = false;
  bool version = false;
  std::string extractionOption;  // the first given, as typed
  auto setMode = [&](Mode mode) {
    if (modeGiven && options->mode != mode) {
      *error = "only one of -x, -l, -t, -i, -p and -c may be given";
      return false;
    }
    options->mode = mode;
    modeGiven = true;
    return true;
  };
  // Keeps getopt_long from printing messages of its own; the text goes back through `error`
  // instead.
  opterr = 0;
  optind = 0;  // 0, not 1: the GNU getopt then forgets a previous parse entirely
  for (;;) {
    // Reset for each option: getopt_long sets it for a long option and leaves it alone for a short
    // one.
    int longIndex = -1;
    const int option = getopt_long(argc, argv, ShortOptions, LongOptions, &longIndex);
    if (option == -1) break;
    // Remembered rather than refused at once, because -c may still follow. The check after the
    // loop names the first one given.
    if (IsExtractionOption(option) && extractionOption.empty())
      extractionOption = OptionAsTyped(option, longIndex);
    switch (option) {
      case 'x':
      case 'l':
      case 't':
      case 'i':
      case 'p':
      case 'O':
      case 'c':
        if (!setMode(ModeOfOption(option))) return ParseOutcome::UsageError;
        break;
      case 'd':
      case 'C':
        if (optarg[0] == '\0') {
          *error = std::string("the directory of -") + static_cast<char>(option) + " is empty";
          return ParseOutcome::UsageError;
        }
        options->directory = optarg;
        break;
      case JsonOption:
        options->json = true;
        break;
      case 'k':
        // -n wins over -k in either order: after -n this does nothing, and a later -n overwrites
        // Keep.
        if (options->existing != Existing::SkipSilent) options->existing = Existing::Keep;
        break;
      case 'n':
        options->existing = Existing::SkipSilent;
        break;
      case 'j':
        options->junkPaths = true;
        break;
      case ExcludeOption:
        options->excludes.emplace_back(optarg);
        break;
      case StripComponentsOption:
        if (!ParseComponentCount(optarg, &options->stripComponents)) {
          *error = std::string("--strip-components needs a count of folders, not '") + optarg + "'";
          return ParseOutcome::UsageError;
        }
        break;
      case StoredNamesOption:
        options->storedNames = true;
        break;
      // -q and -v set the same field, so the later one holds.
      case 'q':
        options->verbosity = Verbosity::Quiet;
        break;
      case 'v':
        options->verbosity = Verbosity::Verbose;
        break;
      // Just noted, so a bad option after -h is still a usage error.
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case ':':
        *error = std::string("option needs an argument: ") + argv[optind - 1];
        return ParseOutcome::UsageError;
      default:
        // Options without a case above, such as --method, are offered to the creation parser,
        // which sets `error` itself when it refuses a value. What IsCreationOption does not claim
        // is reported by OptionError.
        if (IsCreationOption(option)) {
          if (!ParseCreationOption(option, optarg, &options->creation, error))
            return ParseOutcome::UsageError;
          break;
        }
        *error = OptionError(argv);
        return ParseOutcome::UsageError;
    }
  }
  // Answered before the checks below, so -h needs no CABINET. With -V as well, help wins.
  if (help) return ParseOutcome::Help;
  if (version) return ParseOutcome::Version;
  // GNU getopt_long by default moves the words that are not options behind the options, so optind
  // stands at CABINET even when options followed it.
  if (optind >= argc) {
    *error = "no CABINET given";
    return ParseOutcome::UsageError;
  }
  if (options->json && options->mode != Mode::List && options->mode != Mode::Test &&
      options->mode != Mode::Info) {
    *error = "--json needs -l, -t or -i";
    return ParseOutcome::UsageError;
  }
  if (options->storedNames && (options->mode != Mode::List || options->json)) {
    *error =
        options->json ? "--stored-names and --json exclude each other" : "--stored-names needs -l";
    return ParseOutcome::UsageError;
  }
  if (options->creation.given && options->mode != Mode::Create) {
    *error = "the options of -c need -c";
    return ParseOutcome::UsageError;
  }
  if (options->mode == Mode::Create && !extractionOption.empty()) {
    *error = extractionOption + " means nothing with -c";
    return ParseOutcome::UsageError;
  }
  // `quillo-cab -c a.cab` has an argc of 3 and an optind of 2, and 3 >= 3 is refused; with one
  // FILE more argc is 4 and it passes.
  if (options->mode == Mode::Create && optind + 1 >= argc) {
    *error = "-c needs a CABINET and at least one FILE or DIR";
    return ParseOutcome::UsageError;
  }
  options->cabinet = argv[optind];
  // With -c these words are the FILEs and DIRs to store, not patterns.
  for (int i = optind + 1; i < argc; ++i)
    options->patterns.emplace_back(argv[i]);
  return ParseOutcome::Run;
}

}  // namespace quillo::cabtool
