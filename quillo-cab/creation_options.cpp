/*
 * Turns the creation options of the command line, one per call, into fields of a CreationOptions
 * that the caller keeps between calls. Numeric arguments go through strict readers that take the
 * whole text or nothing, and a refusal returns false with a message quoting the argument. An
 * option given twice takes its last value.
 */
#include "quillo-cab/creation_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillo::cabtool {
namespace {

constexpr uint32_t MostThreads = 256;

// A whole decimal number, nothing before or after it.
bool ReadNumber(const char* text, const char** end, uint64_t* value) {
  // strtoull itself would skip leading blanks and take a sign, turning "-1" into a huge value, so
  // the first character must be a digit.
  if (*text < '0' || *text > '9') return false;
  // strtoull reports overflow through errno and leaves it alone on success, so an older error must
  // be cleared first.
  errno = 0;
  char* stop = nullptr;
  const unsigned long long read = std::strtoull(text, &stop, 10);
  if (errno != 0) return false;
  *value = read;
  *end = stop;
  return true;
}

bool ReadSize(const char* text, uint64_t limit, uint64_t* size) {
  const char* end = nullptr;
  uint64_t value = 0;
  if (!ReadNumber(text, &end, &value)) return false;
  uint64_t unit = 1;
  if (*end == 'K' || *end == 'k') unit = 1024;
  if (*end == 'M') unit = 1024 * 1024;
  if (*end == 'G') unit = 1024 * 1024 * 1024;
  if (unit != 1) ++end;
  // Dividing the limit keeps the product below from overflowing: with the limit 0xFFFFFFFF, "4G"
  // is refused since 4 > 3, while "3G" passes.
  if (*end != '\0' || value > limit / unit) return false;
  *size = value * unit;
  return true;
}

bool ReadBounded(const char* text, uint64_t limit, uint64_t* value) {
  const char* end = nullptr;
  return ReadNumber(text, &end, value) && *end == '\0' && *value <= limit;
}

bool ReadReserves(const char* text, CreationOptions* options) {
  uint64_t values[3];
  const uint64_t limits[3] = {65535, 255, 255};
  for (int i = 0; i < 3; ++i) {
    const char* end = nullptr;
    if (!ReadNumber(text, &end, &values[i]) || values[i] > limits[i]) return false;
    if (*end != (i < 2 ? ',' : '\0')) return false;
    text = end + 1;
  }
  // Stored only once all three numbers are read, so a refused argument leaves the reserves as they
  // were.
  options->headerReserve = static_cast<uint16_t>(values[0]);
  options->folderReserve = static_cast<uint8_t>(values[1]);
  options->dataReserve = static_cast<uint8_t>(values[2]);
  return true;
}

}  // namespace

// The range test needs MethodOption to stay the first and ForceOption the last of the consecutive
// codes.
bool IsCreationOption(int option) {
  return (option >= MethodOption && option <= ForceOption) || option == 'T' ||
         (option >= '1' && option <= '9');
}

bool ParseCreationOption(int option, const char* argument, CreationOptions* options,
                         std::string* error) {
  options->given = true;
  uint64_t value = 0;
  const auto refuse = [&](const char* what) {
    *error = std::string(what) + ": " + (argument == nullptr ? "" : argument);
    return false;
  };
  switch (option) {
    case MethodOption:
      if (std::strcmp(argument, "stored") == 0) {
        options->method = WriterStored;
      } else if (std::strcmp(argument, "mszip") == 0) {
        options->method = WriterMszip;
      } else {
        return refuse("--method is stored or mszip");
      }
      return true;
    case SplitOption:
      // Zero is refused because a split of 0 stands for a single cabinet.
      if (!ReadSize(argument, 0xFFFFFFFFull, &value) || value == 0)
        return refuse("--split takes a SIZE from 1 byte to 4 GiB - 1");
      options->split = static_cast<uint32_t>(value);
      return true;
    case FolderSizeOption:
      if (!ReadSize(argument, UINT64_MAX, &value)) return refuse("--folder-size takes a SIZE");
      options->folderSize = value;
      return true;
    case ReserveOption:
      if (!ReadReserves(argument, options))
        return refuse("--reserve takes HEADER,FOLDER,DATA of at most 65535,255,255");
      return true;
    case SetIdOption:
      if (!ReadBounded(argument, 65535, &value)) return refuse("--set-id takes 0 to 65535");
      options->hasSetId = true;
      options->setId = static_cast<uint16_t>(value);
      return true;
    case DiskNameOption:
      if (std::strlen(argument) > 255) return refuse("--disk-name takes at most 255 bytes");
      options->diskName = argument;
      return true;
    case ForceOption:
      options->force = true;
      return true;
    case 'T':
      if (!ReadBounded(argument, MostThreads, &value))
        return refuse("-T takes 0 (every core) to 256 threads");
      options->threads = static_cast<uint32_t>(value);
      return true;
    // Only '1' to '9' may arrive here, so callers check IsCreationOption first; '7' gives level 7.
    default:
      options->level = option - '0';
      return true;
  }
}

}  // namespace quillo::cabtool
