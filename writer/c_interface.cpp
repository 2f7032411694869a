// The C interface (writer/quillo_writer.h) over the writer: the handle is the C++ Writer under a C
// name, results the same numbers, options and errors copied as far as the caller's struct_size
// reaches, so that the structs can grow.
#include <algorithm>
#include <cstring>
#include <new>

#include "writer/quillo_writer.h"
#include "writer/writer.h"
#include "writer/writer_state.h"

// No definition follows here: the handle is only a pointer type for C, and Of casts it back before
// the Writer is used.
struct quillo_writer;

namespace quillo {
namespace {

// Results cross this interface as plain ints with no table between, so a number that differed on
// one side would be reported as another result. A result added to WriterResult needs its pair here
// as well.
static_assert(QUILLO_WRITER_OK == WriterOk && QUILLO_WRITER_BAD_ARGUMENT == WriterBadArgument &&
              QUILLO_WRITER_BAD_NAME == WriterBadName &&
              QUILLO_WRITER_FILE_TOO_LARGE == WriterFileTooLarge &&
              QUILLO_WRITER_TOO_MANY_RECORDS == WriterTooManyRecords &&
              QUILLO_WRITER_CABINET_TOO_LARGE == WriterCabinetTooLarge &&
              QUILLO_WRITER_SPLIT_TOO_SMALL == WriterSplitTooSmall &&
              QUILLO_WRITER_TOO_MANY_CABINETS == WriterTooManyCabinets &&
              QUILLO_WRITER_READ_FAILED == WriterReadFailed &&
              QUILLO_WRITER_WRITE_FAILED == WriterWriteFailed &&
              QUILLO_WRITER_COMPRESSION_FAILED == WriterCompressionFailed &&
              QUILLO_WRITER_NO_MEMORY == WriterNoMemory && QUILLO_WRITER_ABORTED == WriterAborted);
// ReadOptions and quillo_writer_new_folder cast the method number straight to WriterMethod, which
// is right only while these agree.
static_assert(QUILLO_WRITER_STORED == WriterStored && QUILLO_WRITER_MSZIP == WriterMszip);
static_assert(QUILLO_WRITER_NAME_IS_UTF8 == WriterNameIsUtf8);

// Valid only for handles that quillo_writer_create gave out, which are Writer pointers cast the
// other way; null stays null.
Writer* Of(quillo_writer* writer) {
  return reinterpret_cast<Writer*>(writer);
}
const Writer* Of(const quillo_writer* writer) {
  return reinterpret_cast<const Writer*>(writer);
}

// The part of the caller's options its struct_size covers, over the defaults.
bool ReadOptions(const quillo_writer_options* given, WriterOptions* options) {
  *options = WriterDefaultOptions();
  if (given == nullptr) return true;
  quillo_writer_options c{};
  quillo_writer_default_options(&c);
  // A struct_size that does not even cover a size_t is refused.
  if (given->struct_size < sizeof(size_t)) return false;
  // Fields beyond the caller's struct_size keep the defaults set above; of a caller's struct
  // larger than this one, only the first sizeof c bytes are read.
  std::memcpy(&c, given, std::min(given->struct_size, sizeof c));
  // Checked before the narrowing casts below, which would wrap: a folder_reserve of 256 or a
  // set_id of 65536 would become 0.
  if (c.header_reserve > 65535 || c.folder_reserve > 255 || c.data_reserve > 255 ||
      c.set_id > 65535 || (c.method != QUILLO_WRITER_STORED && c.method != QUILLO_WRITER_MSZIP))
    return false;
  options->method = static_cast<WriterMethod>(c.method);
  options->level = c.level;
  options->threads = c.threads;
  options->folderSizeThreshold = c.folder_size;
  options->maxCabinetSize = c.max_cabinet_size;
  options->headerReserve = static_cast<uint16_t>(c.header_reserve);
  options->folderReserve = static_cast<uint8_t>(c.folder_reserve);
  options->dataReserve = static_cast<uint8_t>(c.data_reserve);
  options->hasSetId = c.has_set_id != 0 ? 1 : 0;
  options->setId = static_cast<uint16_t>(c.set_id);
  options->diskName = c.disk_name;
  options->progress = c.progress;
  options->progressContext = c.progress_context;
  return true;
}

// Only the low 16 bits of the attributes are kept, so 0x10020 goes on as 0x0020.
WriterFileInfo Info(const char* name, int64_t time, unsigned attributes) {
  return {name, time, static_cast<uint16_t>(attributes)};
}

// The C++ side marks a missing file or cabinet with -1; 0 is a real index and stays 0.
size_t IndexOf(int64_t place) {
  return place < 0 ? QUILLO_WRITER_NO_INDEX : static_cast<size_t>(place);
}

}  // namespace
}  // namespace quillo

using namespace quillo;

extern "C" {

const char* quillo_writer_result_text(int result) {
  return WriterResultText(static_cast<WriterResult>(result));
}

// Method and level are the defaults taken from the C++ side; the other fields after struct_size
// are zero or null. ReadOptions starts from these too, so a caller's shorter struct gets them for
// the fields it lacks.
void quillo_writer_default_options(quillo_writer_options* options) {
  if (options == nullptr) return;
  const WriterOptions defaults = WriterDefaultOptions();
  *options = quillo_writer_options{};
  options->struct_size = sizeof *options;
  options->method = defaults.method;
  options->level = defaults.level;
}

int quillo_writer_create(const char* path, const quillo_writer_options* options, int replace,
                         quillo_writer** writer) {
  if (writer == nullptr) return QUILLO_WRITER_BAD_ARGUMENT;
  *writer = nullptr;
  WriterOptions cppOptions;
  if (!ReadOptions(options, &cppOptions)) return QUILLO_WRITER_BAD_ARGUMENT;
  // Stays null unless WriterCreate sets it, and is handed to the caller whatever the result.
  Writer* made = nullptr;
  const WriterResult result = WriterCreate(path, &cppOptions, replace, &made);
  *writer = reinterpret_cast<quillo_writer*>(made);
  return result;
}

void quillo_writer_close(quillo_writer* writer) {
  WriterClose(Of(writer));
}

int quillo_writer_add_path(quillo_writer* writer, const char* name, int64_t time,
                           unsigned attributes, const char* path) {
  const WriterFileInfo info = Info(name, time, attributes);
  return WriterAddPath(Of(writer), &info, path);
}

int quillo_writer_add_memory(quillo_writer* writer, const char* name, int64_t time,
                             unsigned attributes, const void* data, uint64_t size) {
  const WriterFileInfo info = Info(name, time, attributes);
  return WriterAddMemory(Of(writer), &info, data, size);
}

int quillo_writer_add_source(quillo_writer* writer, const char* name, int64_t time,
                             unsigned attributes, uint64_t size,
                             int64_t (*read)(void* context, void* buffer, size_t count),
                             void* context) {
  const WriterFileInfo info = Info(name, time, attributes);
  return WriterAddSource(Of(writer), &info, size, read, context);
}

int quillo_writer_new_folder(quillo_writer* writer, int method) {
  // An unknown number is not cast as it stands but goes on as -1, so that with a writer present
  // WriterNewFolder gives the answer; without one it is given here.
  if (method != QUILLO_WRITER_STORED && method != QUILLO_WRITER_MSZIP)
    return writer == nullptr ? QUILLO_WRITER_BAD_ARGUMENT
                             : WriterNewFolder(Of(writer), static_cast<WriterMethod>(-1));
  return WriterNewFolder(Of(writer), static_cast<WriterMethod>(method));
}

int quillo_writer_finish(quillo_writer* writer) {
  // A read or progress function of the caller's that throws ends the finish as a failure.
  try {
    return WriterFinish(Of(writer));
  } catch (const std::bad_alloc&) {
    return QUILLO_WRITER_NO_MEMORY;
  } catch (...) {
    return QUILLO_WRITER_ABORTED;
  }
}

size_t quillo_writer_cabinet_count(const quillo_writer* writer) {
  return WriterCabinetCount(Of(writer));
}

const char* quillo_writer_cabinet_name(const quillo_writer* writer, size_t index) {
  // Refused before the cast to 32 bits, which would turn 4294967296 into 0 and ask for the first
  // cabinet's name.
  if (index > UINT32_MAX) return nullptr;
  return WriterCabinetName(Of(writer), static_cast<uint32_t>(index));
}

// The recorded result is both stored in the struct and returned. When an argument is refused, the
// struct is left untouched.
int quillo_writer_last_error(const quillo_writer* writer, quillo_writer_error* error) {
  if (writer == nullptr || error == nullptr || error->struct_size < sizeof(size_t))
    return QUILLO_WRITER_BAD_ARGUMENT;
  const WriterError* cause = WriterLastError(Of(writer));
  quillo_writer_error record{};
  // The copy below covers this field as well, so it must carry the caller's own value.
  record.struct_size = error->struct_size;
  record.result = cause->result;
  record.file = IndexOf(cause->file);
  record.cabinet = IndexOf(cause->cabinet);
  record.system_error = cause->systemError;
  std::memcpy(error, &record, std::min(error->struct_size, sizeof record));
  return cause->result;
}

}  // extern "C"
