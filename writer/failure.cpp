/*
 * Keeps one error record per writer, holding the first cause since BeginCall, and turns results
 * into text. Later failures on the way up pass through Fail without replacing that cause.
 */
#include "writer/failure.h"

namespace quillo::writer {

// Must come before a call's first Fail, or a cause left from an earlier call would be kept instead
// of the new one.
void BeginCall(Writer* writer) {
  writer->error = {WriterOk, NoFile, NoCabinet, 0};
  writer->errorRecorded = false;
}

// Answers the result passed in, even when an earlier, different one stays recorded.
WriterResult Fail(Writer* writer, WriterResult result, int64_t file, int32_t cabinet,
                  int32_t systemError) {
  if (!writer->errorRecorded) {
    writer->error = {result, file, cabinet, systemError};
    writer->errorRecorded = true;
  }
  return result;
}

}  // namespace quillo::writer

namespace quillo {

const char* WriterResultText(WriterResult result) {
  switch (result) {
    case WriterOk:
      return "success";
    case WriterBadArgument:
      return "bad argument";
    case WriterBadName:
      return "a name is empty, longer than 255 bytes or not UTF-8";
    case WriterFileTooLarge:
      return "file larger than a folder can hold (2,147,450,880 bytes)";
    case WriterTooManyRecords:
      return "more than 65,535 files or folders in one cabinet";
    case WriterCabinetTooLarge:
      return "cabinet would reach 4 GiB (split it into a set)";
    case WriterSplitTooSmall:
      return "maximum cabinet size too small for the records and a block";
    case WriterTooManyCabinets:
      return "set of more than 65,536 cabinets";
    case WriterReadFailed:
      return "read failed, or the file changed size";
    case WriterWriteFailed:
      return "write failed";
    case WriterCompressionFailed:
      return "compression failed";
    case WriterNoMemory:
      return "out of memory";
    case WriterAborted:
      return "stopped by the caller";
  }
  return "unknown result";
}

const WriterError* WriterLastError(const Writer* writer) {
  // Static, so the pointer outlives the call; with a writer, the pointer is to its live record,
  // which the next BeginCall resets.
  static constexpr WriterError NoWriter = {WriterBadArgument, -1, -1, 0};
  return writer == nullptr ? &NoWriter : &writer->error;
}

}  // namespace quillo
