/* The C interface of the cabinet writer: files from paths, memory or read functions made into one
 * cabinet or a set split at a maximum size, stored or MSZIP, on as many threads as asked. It
 * compiles as C11 and as C++, and is part of the writer library (Quillo::writer, pkg-config
 * quillo-writer): #include <quillo/writer/quillo_writer.h>.
 *
 * It is the C++ writer (quillo/writer/writer.h) under C names, and that header's contract holds
 * here too: the same cabinets for the same inputs on any number of threads, the format's limits
 * as errors, and nothing left of an output that is not finished.
 *
 * Ownership: quillo_writer_create hands out a quillo_writer that the caller releases with
 * quillo_writer_close (which discards an unfinished output). Names and texts passed in are
 * copied; the bytes given to quillo_writer_add_memory, and the context of a read function, must
 * stay valid until quillo_writer_finish returns. Every string answered belongs to the writer.
 *
 * Threads: a writer is used by one thread at a time; quillo_writer_finish runs its compression
 * threads and ends them before it returns, and calls the read and progress functions only from
 * the thread that called it.
 *
 * Errors: every function that can fail answers an int, QUILLO_WRITER_OK (0) or one of the
 * results below; quillo_writer_result_text gives a fixed English text for each, and
 * quillo_writer_last_error the first cause of the last failure with the file and cabinet it
 * concerns and the system's error number. Nothing is printed, and no C++ exception leaves these
 * functions. */
#ifndef QUILLO_WRITER_QUILLO_WRITER_H
#define QUILLO_WRITER_QUILLO_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include "quillo/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUILLO_WRITER_OK 0
#define QUILLO_WRITER_BAD_ARGUMENT 1      /* a null pointer, an option out of range, a late call */
#define QUILLO_WRITER_BAD_NAME 2          /* empty, longer than 255 bytes, or not UTF-8 */
#define QUILLO_WRITER_FILE_TOO_LARGE 3    /* more than 2,147,450,880 bytes (one folder) */
#define QUILLO_WRITER_TOO_MANY_RECORDS 4  /* more than 65,535 files or folders in one cabinet */
#define QUILLO_WRITER_CABINET_TOO_LARGE 5 /* a single cabinet would reach 4 GiB */
#define QUILLO_WRITER_SPLIT_TOO_SMALL 6   /* a member too small for its records and a block part */
#define QUILLO_WRITER_TOO_MANY_CABINETS 7 /* a set of more than 65,536 cabinets */
#define QUILLO_WRITER_READ_FAILED 8       /* a source failed or gave another number of bytes */
#define QUILLO_WRITER_WRITE_FAILED 9      /* the output failed */
#define QUILLO_WRITER_COMPRESSION_FAILED 10
#define QUILLO_WRITER_NO_MEMORY 11
#define QUILLO_WRITER_ABORTED 12          /* the progress function asked to stop */

/* A fixed text for every result; "unknown result" for other values. */
QUILLO_WRITER_API const char* quillo_writer_result_text(int result);

#define QUILLO_WRITER_STORED 0
#define QUILLO_WRITER_MSZIP 1

/* Attribute bits as stored; QUILLO_WRITER_NAME_IS_UTF8 is set by the writer itself for a name
 * with a byte above 0x7F. */
#define QUILLO_WRITER_READ_ONLY 0x01u
#define QUILLO_WRITER_HIDDEN 0x02u
#define QUILLO_WRITER_SYSTEM 0x04u
#define QUILLO_WRITER_ARCHIVE 0x20u
#define QUILLO_WRITER_RUN_AFTER_EXTRACT 0x40u
#define QUILLO_WRITER_NAME_IS_UTF8 0x80u

/* A place that does not apply. */
#define QUILLO_WRITER_NO_INDEX ((size_t)-1)

/* The options, filled with their defaults by quillo_writer_default_options (MSZIP at level 6,
 * one thread per core, one cabinet, no reserves, a derived set id, no disk label). struct_size
 * is the size of the struct the caller has, so that the struct can grow. */
typedef struct quillo_writer_options {
  size_t struct_size;
  int method;              /* of the first folder and of every folder not given one */
  int level;               /* MSZIP level 1 to 9 */
  unsigned threads;        /* 0: one per core; more than 256 count as 256 */
  uint64_t folder_size;    /* a new folder before a file that would pass it; 0: none */
  uint32_t max_cabinet_size; /* 0: one cabinet; else a set of members of at most this size */
  unsigned header_reserve; /* zero bytes reserved: at most 65535 */
  unsigned folder_reserve; /* at most 255 */
  unsigned data_reserve;   /* at most 255 */
  int has_set_id;          /* 1: set_id; 0: derived from the files */
  unsigned set_id;         /* at most 65535 */
  const char* disk_name;   /* each member's disk label, '#' its number; NULL: none */
  /* After each block: the bytes done and in all; nonzero stops with QUILLO_WRITER_ABORTED. */
  int (*progress)(void* context, uint64_t done, uint64_t total);
  void* progress_context;
} quillo_writer_options;

QUILLO_WRITER_API void quillo_writer_default_options(quillo_writer_options* options);

typedef struct quillo_writer quillo_writer; /* opaque */

/* A writer of the cabinet at `path`, or of a set named after it (`disk.cab` gives `disk1.cab`,
 * `disk2.cab`, ...), in that directory, which must exist. `options` NULL: the defaults. With
 * `replace` 0 an existing member makes the finish fail and stay as it was. *writer is NULL on
 * failure. */
QUILLO_WRITER_API int quillo_writer_create(const char* path, const quillo_writer_options* options,
                                           int replace, quillo_writer** writer);

/* Discards an unfinished output and frees everything. NULL is allowed. */
QUILLO_WRITER_API void quillo_writer_close(quillo_writer* writer);

/* Files, in the order the cabinet lists them: `name` as stored (UTF-8, `\` between folders),
 * `time` seconds since 1970 UTC (stored as an MS-DOS time, clamped to 1980...2107), the
 * attribute bits. A path's size is taken now and its bytes read by the finish. */
QUILLO_WRITER_API int quillo_writer_add_path(quillo_writer* writer, const char* name, int64_t time,
                                             unsigned attributes, const char* path);
QUILLO_WRITER_API int quillo_writer_add_memory(quillo_writer* writer, const char* name,
                                               int64_t time, unsigned attributes,
                                               const void* data, uint64_t size);
/* `read` gives up to `count` bytes into `buffer`: the number given (0 at the end), or -1. The
 * finish reads exactly `size` bytes. */
QUILLO_WRITER_API int quillo_writer_add_source(quillo_writer* writer, const char* name,
                                               int64_t time, unsigned attributes, uint64_t size,
                                               int64_t (*read)(void* context, void* buffer,
                                                               size_t count),
                                               void* context);

/* The files added next go into a new folder with `method`. */
QUILLO_WRITER_API int quillo_writer_new_folder(quillo_writer* writer, int method);

/* Reads, compresses and writes everything; called once. */
QUILLO_WRITER_API int quillo_writer_finish(quillo_writer* writer);

/* After a successful finish: the cabinets written, by file name. NULL for an index out of
 * range. */
QUILLO_WRITER_API size_t quillo_writer_cabinet_count(const quillo_writer* writer);
QUILLO_WRITER_API const char* quillo_writer_cabinet_name(const quillo_writer* writer,
                                                         size_t index);

typedef struct quillo_writer_error {
  size_t struct_size;
  int result;
  size_t file;      /* the file concerned, in the order added, or QUILLO_WRITER_NO_INDEX */
  size_t cabinet;   /* the cabinet being made, or QUILLO_WRITER_NO_INDEX */
  int system_error; /* errno of a failed read or write of a path, else 0 */
} quillo_writer_error;

/* Fills `error` (as far as its struct_size reaches) with the first cause of the last failure;
 * answers its result (QUILLO_WRITER_OK when the last call succeeded), or
 * QUILLO_WRITER_BAD_ARGUMENT for a NULL argument. */
QUILLO_WRITER_API int quillo_writer_last_error(const quillo_writer* writer,
                                               quillo_writer_error* error);

#ifdef __cplusplus
}
#endif

#endif
