// The public calls of the writer.
#include "writer/writer.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "os/stream_files.h"
#include "writer/dos_time.h"
#include "writer/failure.h"
#include "writer/finish.h"
#include "writer/member_names.h"
#include "writer/path_output.h"
#include "writer/writer_state.h"

namespace quillo {
namespace {

using writer::BeginCall;
using writer::Fail;

constexpr int32_t DefaultLevel = 6;

bool ValidMethod(int32_t method) {
  return method == WriterStored || method == WriterMszip;
}

// Level 0 passes here because NewWriter later turns it into the default; the range tested is 0 to
// 9, not 1 to 9. The null test comes first, so callers may hand in their pointer unchecked.
bool ValidOptions(const WriterOptions* options) {
  return options != nullptr && ValidMethod(options->method) && options->level >= 0 &&
         options->level <= 9;
}

// Length is counted in bytes up to the terminating NUL, so a two-byte UTF-8 character uses two of
// the 255.
bool ValidName(const char* name) {
  if (name == nullptr) return false;
  const size_t length = std::char_traits<char>::length(name);
  return length != 0 && length <= writer::MaxNameLength;
}

// UTF-8 as RFC 3629 has it: no overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  // Each round takes one character: the lead byte gives its length, its first payload bits and the
  // least code that length may carry. E2 82 AC starts with code 2, becomes 0x82, then 0x20AC,
  // which is at least 0x800 and passes.
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    uint32_t least = 0;
    uint32_t code = byte;
    if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4, least = 0x10000, code = byte & 0x07;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3, least = 0x800, code = byte & 0x0F;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2, least = 0x80, code = byte & 0x1F;
    } else if (byte >= 0x80) {
      // Catches stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
      // to FF.
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 AF decodes to 0x2F, below 0x800; ED A0 80
    // to the surrogate 0xD800; F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

Writer* NewWriter(const WriterOptions* options, const std::string& cabinetName) {
  Writer* writer = new (std::nothrow) Writer;
  if (writer == nullptr) return nullptr;
  writer->options = *options;
  // After this the stored level is 1 to 9, so later code need not know about 0.
  if (writer->options.level == 0) writer->options.level = DefaultLevel;
  if (options->diskName != nullptr) writer->diskName = options->diskName;
  // The text now lives in the Writer's own string; clearing the pointer keeps anyone from reading
  // the caller's memory after it may be gone.
  writer->options.diskName = nullptr;
  writer->cabinetName = cabinetName;
  return writer;
}

// What every WriterAdd* checks and records; null when the file is refused.
writer::Entry* AddEntry(Writer* writer, const WriterFileInfo* info, uint64_t size) {
  if (writer->finished || info == nullptr) {
    Fail(writer, WriterBadArgument, static_cast<int64_t>(writer->entries.size()));
    return nullptr;
  }
  // The file is not in the list yet, so the current count is the index it would have received.
  const int64_t index = static_cast<int64_t>(writer->entries.size());
  if (!ValidName(info->name) || !IsUtf8(info->name)) {
    Fail(writer, WriterBadName, index);
    return nullptr;
  }
  // A file cannot span folders, so the folder limit of 65535 * 32768 = 2147450880 bytes is also
  // the limit for one file.
  if (size > writer::MaxFolderSize) {
    Fail(writer, WriterFileTooLarge, index);
    return nullptr;
  }
  writer::Entry entry;
  entry.name = info->name;
  entry.size = size;
  writer::ToDosDateTime(info->time, &entry.date, &entry.time);
  entry.attributes = info->attributes;
  // The unsigned loop variable matters: where char is signed, bytes above 0x7F would be negative
  // and the test would never hold.
  for (unsigned char c : entry.name) {
    if (c > 0x7F) entry.attributes |= WriterNameIsUtf8;
  }
  entry.newFolderMethod = writer->pendingFolderMethod;
  // The request is used up only by an accepted file; a refused one returns earlier and leaves it
  // for the next.
  writer->pendingFolderMethod = -1;
  writer->entries.push_back(std::move(entry));
  // The pointer is into the vector, so callers must fill in the source fields before another entry
  // is added.
  return &writer->entries.back();
}

}  // namespace

WriterOptions WriterDefaultOptions() {
  WriterOptions options{};
  options.method = WriterMszip;
  options.level = DefaultLevel;
  return options;
}

WriterResult WriterCreate(const char* path, const WriterOptions* options, int32_t replace,
                          Writer** writer) {
  if (writer == nullptr) return WriterBadArgument;
  *writer = nullptr;
  if (path == nullptr || !ValidOptions(options)) return WriterBadArgument;
  const std::string name = writer::LastComponent(path);
  // Numbering can lengthen the name: with maxCabinetSize set, a 255-byte name gains a digit and is
  // refused, while as a single cabinet it fits.
  const std::string first = writer::MemberName(name, 0, options->maxCabinetSize != 0);
  if (name.empty() || first.size() > writer::MaxNameLength || name == "." || name == "..")
    return WriterBadName;
  Writer* made = NewWriter(options, name);
  if (made == nullptr) return WriterNoMemory;
  made->ownedOutput = writer::CreatePathOutput(path, replace != 0, &made->output);
  if (made->ownedOutput == nullptr) {
    // Deleted directly, since WriterClose would call output.finish, which a failed creation need
    // not have set.
    delete made;
    return WriterWriteFailed;
  }
  made->releaseOutput = writer::ReleasePathOutput;
  *writer = made;
  return WriterOk;
}

WriterResult WriterCreateOutput(const WriterOutput* output, const char* cabinetName,
                                const WriterOptions* options, Writer** writer) {
  if (writer == nullptr) return WriterBadArgument;
  *writer = nullptr;
  // All five callbacks are required, but a null context is accepted.
  if (output == nullptr || output->open == nullptr || output->write == nullptr ||
      output->seek == nullptr || output->close == nullptr || output->finish == nullptr ||
      !ValidOptions(options)) {
    return WriterBadArgument;
  }
  if (!ValidName(cabinetName) ||
      writer::MemberName(cabinetName, 0, options->maxCabinetSize != 0).size() >
          writer::MaxNameLength) {
    return WriterBadName;
  }
  Writer* made = NewWriter(options, cabinetName);
  if (made == nullptr) return WriterNoMemory;
  made->output = *output;
  *writer = made;
  return WriterOk;
}

void WriterClose(Writer* writer) {
  if (writer == nullptr) return;
  // Discarding comes before the release below, because finish may still use what releaseOutput
  // frees. That pointer is null for a caller's own output, which is left to the caller.
  if (!writer->outputEnded) writer->output.finish(writer->output.context, 0);
  if (writer->releaseOutput != nullptr) writer->releaseOutput(writer->ownedOutput);
  delete writer;
}

WriterResult WriterAddPath(Writer* writer, const WriterFileInfo* info, const char* path) {
  if (writer == nullptr) return WriterBadArgument;
  BeginCall(writer);
  if (path == nullptr) return Fail(writer, WriterBadArgument);
  // Opened only to prove it readable and take its size; no descriptor stays open between adding
  // and finishing.
  const int descriptor = os::OpenStreamForReading(path);
  uint64_t size = 0;
  const bool sized = descriptor >= 0 && os::StreamSize(descriptor, &size);
  // Saved before CloseStream, which may overwrite errno.
  const int savedError = errno;
  if (descriptor >= 0) os::CloseStream(descriptor);
  if (!sized) {
    return Fail(writer, WriterReadFailed, static_cast<int64_t>(writer->entries.size()),
                writer::NoCabinet, savedError);
  }
  writer::Entry* entry = AddEntry(writer, info, size);
  if (entry == nullptr) return writer->error.result;
  entry->kind = writer::SourceKind::Path;
  entry->path = path;
  return WriterOk;
}

WriterResult WriterAddMemory(Writer* writer, const WriterFileInfo* info, const void* data,
                             uint64_t size) {
  if (writer == nullptr) return WriterBadArgument;
  BeginCall(writer);
  // Null data is accepted for an empty file.
  if (data == nullptr && size != 0) return Fail(writer, WriterBadArgument);
  writer::Entry* entry = AddEntry(writer, info, size);
  // AddEntry has already recorded the cause, and BeginCall ran first, so this is the result of the
  // present call.
  if (entry == nullptr) return writer->error.result;
  entry->kind = writer::SourceKind::Memory;
  entry->data = static_cast<const uint8_t*>(data);
  return WriterOk;
}

WriterResult WriterAddSource(Writer* writer, const WriterFileInfo* info, uint64_t size,
                             WriterReadFn read, void* context) {
  if (writer == nullptr) return WriterBadArgument;
  BeginCall(writer);
  if (read == nullptr) return Fail(writer, WriterBadArgument);
  writer::Entry* entry = AddEntry(writer, info, size);
  if (entry == nullptr) return writer->error.result;
  entry->kind = writer::SourceKind::Callback;
  entry->read = read;
  entry->context = context;
  return WriterOk;
}

WriterResult WriterNewFolder(Writer* writer, WriterMethod method) {
  if (writer == nullptr) return WriterBadArgument;
  BeginCall(writer);
  if (writer->finished || !ValidMethod(method)) return Fail(writer, WriterBadArgument);
  // Only remembered until a file is accepted, so two calls in a row make one folder with the later
  // method.
  writer->pendingFolderMethod = method;
  return WriterOk;
}

WriterResult WriterFinish(Writer* writer) {
  if (writer == nullptr) return WriterBadArgument;
  BeginCall(writer);
  if (writer->finished) return Fail(writer, WriterBadArgument);
  // Set before the work starts, so a failed finish cannot be retried either.
  writer->finished = true;
  WriterResult result = writer::MakeCabinets(writer);
  // Set before finish is called, so WriterClose does not call it a second time.
  writer->outputEnded = true;
  // The callback runs even after a failure, with keep 0. Its own failure counts only when all went
  // well before, so the first cause is kept.
  if (writer->output.finish(writer->output.context, result == WriterOk ? 1 : 0) != 0 &&
      result == WriterOk) {
    result = Fail(writer, WriterWriteFailed, writer::NoFile, writer::NoCabinet, errno);
  }
  // A failed finish leaves no cabinets, so the count must read 0.
  if (result != WriterOk) writer->cabinetNames.clear();
  return result;
}

int32_t WriterMemberName(const char* cabinetName, uint32_t index, int32_t numbered,
                         char name[256]) {
  if (cabinetName == nullptr || name == nullptr) return -1;
  const std::string member = writer::MemberName(cabinetName, index, numbered != 0);
  if (member.size() > writer::MaxNameLength) return -1;
  // The extra byte is the NUL: disk1.cab copies 10 bytes, and the longest name, 255 bytes, fills
  // the buffer exactly.
  std::memcpy(name, member.c_str(), member.size() + 1);
  return 0;
}

uint32_t WriterCabinetCount(const Writer* writer) {
  return writer == nullptr ? 0 : static_cast<uint32_t>(writer->cabinetNames.size());
}

const char* WriterCabinetName(const Writer* writer, uint32_t index) {
  // The text returned below belongs to the Writer and goes away with WriterClose.
  if (writer == nullptr || index >= writer->cabinetNames.size()) return nullptr;
  return writer->cabinetNames[index].c_str();
}

}  // namespace quillo
