// Reading an entry like a file: the sink's serving turned inside out, one piece of the folder's
// window at a time into the caller's buffer.
#include "archive/reader.h"

#include <cstring>
#include <new>

#include "archive/failure.h"
#include "archive/operation.h"

namespace quillo {
namespace {

// The reader becomes the head of the list. Its `previous` stays null, which Unlink takes as the
// sign of the head.
void Link(Archive* archive, ArchiveReader* reader) {
  reader->archive = archive;
  reader->next = archive->readers;
  if (archive->readers != nullptr) archive->readers->previous = reader;
  archive->readers = reader;
}

// Does nothing for a reader already taken out, which a null archive marks, so closing a reader
// after DetachReaders leaves the list alone.
void Unlink(ArchiveReader* reader) {
  if (reader->archive == nullptr) return;
  if (reader->previous != nullptr) {
    reader->previous->next = reader->next;
  } else {
    reader->archive->readers = reader->next;
  }
  if (reader->next != nullptr) reader->next->previous = reader->previous;
  reader->archive = nullptr;
  reader->previous = reader->next = nullptr;
}

// Fills `buffer` from the reader's range until `size` bytes or the entry's end.
ArchiveResult Fill(ArchiveReader* reader, uint8_t* buffer, size_t size, size_t* count) {
  Archive* archive = reader->archive;
  // Nothing here moves range.position, so the loop relies on NextPiece, handed the range by
  // pointer, to advance it. With size 100 and 30 bytes left in the range, it stops at *count 30.
  while (*count < size && reader->range.position < reader->range.end) {
    const uint8_t* data = nullptr;
    size_t piece = 0;
    if (const ArchiveResult result =
            archive::NextPiece(archive, &reader->range, size - *count, &data, &piece);
        result != ArchiveOk)
      return result;
    // Stays inside `buffer` only while piece is at most the size - *count passed to NextPiece.
    // After a later failure *count still tells the bytes delivered.
    std::memcpy(buffer + *count, data, piece);
    *count += piece;
  }
  return ArchiveOk;
}

}  // namespace

ArchiveResult ArchiveEntryOpen(Archive* archive, size_t entry, ArchiveReader** reader) {
  if (reader != nullptr) *reader = nullptr;
  return archive::Operate(archive, entry, [&] {
    const archive::Place place = archive::EntryPlace(entry);
    if (reader == nullptr) return archive::Fail(archive, ArchiveBadArgument, place);
    auto* opened = new (std::nothrow) ArchiveReader;
    if (opened == nullptr) return archive::Fail(archive, ArchiveNoMemory, place);
    if (const ArchiveResult result = archive::BeginEntry(archive, entry, &opened->range);
        result != ArchiveOk) {
      delete opened;
      return result;
    }
    // Linked only once BeginEntry has succeeded, so the failure path above can delete `opened`
    // without touching the list.
    Link(archive, opened);
    *reader = opened;
    return ArchiveOk;
  });
}

ArchiveResult ArchiveReaderRead(ArchiveReader* reader, void* buffer, size_t size, size_t* count) {
  if (count != nullptr) *count = 0;
  if (reader == nullptr) return ArchiveBadArgument;
  struct ReadingMark {
    ArchiveReader* reader;
    explicit ReadingMark(ArchiveReader* marked) : reader(marked) { reader->reading = true; }
    ReadingMark(const ReadingMark&) = delete;
    ReadingMark& operator=(const ReadingMark&) = delete;
    ~ReadingMark() {
      // Cleared first, or the close below would only set closeAsked again and never free the
      // reader. The read's result is already computed here.
      reader->reading = false;
      if (reader->closeAsked) ArchiveReaderClose(reader);
    }
  } mark(reader);
  return archive::Operate(reader->archive, reader->range.entry, [&] {
    Archive* archive = reader->archive;
    if (count == nullptr || (buffer == nullptr && size > 0))
      return archive::Fail(archive, ArchiveBadArgument, archive::EntryPlace(reader->range.entry));
    // The saved copy goes through Fail again, so that the archive's error names this failure even
    // if other operations came in between. A bad argument returns above and does not make the
    // reader fail for good.
    if (reader->failed) {
      const ArchiveError& failure = reader->failure;
      return archive::Fail(archive, failure.result,
                           {failure.cabinet, failure.folder, failure.block, failure.entry},
                           failure.detail, failure.systemError);
    }
    const ArchiveResult result = Fill(reader, static_cast<uint8_t*>(buffer), size, count);
    if (result != ArchiveOk) {
      reader->failed = true;
      reader->failure = archive->error;
    }
    return result;
  });
}

void ArchiveReaderClose(ArchiveReader* reader) {
  if (reader == nullptr) return;
  if (reader->reading) {
    reader->closeAsked = true;
    return;
  }
  Unlink(reader);
  delete reader;
}

}  // namespace quillo

namespace quillo::archive {

// Each Unlink moves the head on until the list is empty. The readers are not freed: their holders
// still close them.
void DetachReaders(Archive* archive) {
  while (archive->readers != nullptr)
    Unlink(archive->readers);
}

}  // namespace quillo::archive
