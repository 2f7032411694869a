/* The C interface of the archive library: a cabinet, or a whole set of cabinets, as a list of
 * entries to list, find, read like files and extract, for C and for any language that calls C.
 * It compiles as C11 and as C++, and is part of the archive library (Quillo::archive,
 * pkg-config quillo-archive): #include <quillo/quillo.h>.
 *
 * It is the C++ archive interface (quillo/archive/archive.h) under C names; that header's
 * contract holds here too, and docs/api.md describes both.
 *
 * Ownership: quillo_archive_open hands out a quillo_archive that the caller releases with
 * quillo_archive_close, quillo_entry_open a quillo_reader released with quillo_reader_close
 * (before or after its archive). Every string the library answers belongs to the archive and
 * stays valid until it is closed.
 *
 * Threads: an archive, and its readers, are used by one thread at a time. Distinct archives
 * share nothing mutable and may be used in separate threads at once.
 *
 * Errors: every function that can fail answers an int result, QUILLO_OK (0) on success or one of
 * the QUILLO_ results below; quillo_result_text gives a fixed English text for each.
 * quillo_archive_last_error gives the first cause of the last failed operation on an archive
 * with where it arose and the system's error number behind it. Nothing is printed, and no
 * C++ exception leaves these functions.
 *
 * Indices: entries, cabinets and folders are counted from 0 as size_t; a place that does not
 * apply is QUILLO_NO_INDEX. A lookup by an index out of range, QUILLO_NO_INDEX included, answers
 * QUILLO_BAD_ARGUMENT, so an error's place may be passed to it unchecked.
 *
 * Hostile input: nothing is read or written outside a buffer, and the work of every call is
 * linear in the bytes of the cabinets it reads plus the bytes it delivers. Stored names are
 * offered as stored: `name` may be absolute or hold `..`, so a caller that makes paths of them
 * checks them itself. */
#ifndef QUILLO_QUILLO_H
#define QUILLO_QUILLO_H

#include <stddef.h>
#include <stdint.h>

#include "quillo/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---------------------------------------------------------------------------- */

#define QUILLO_OK 0
#define QUILLO_NOT_FOUND 1              /* a cabinet could not be opened */
#define QUILLO_NOT_A_CABINET 2          /* no "MSCF" signature, or a header too short */
#define QUILLO_UNSUPPORTED_VERSION 3    /* a format version other than 1.3 */
#define QUILLO_CORRUPT 4                /* records that are short, out of range or inconsistent */
#define QUILLO_CHECKSUM_MISMATCH 5      /* a data block whose checksum does not match */
#define QUILLO_DECODE_FAILED 6          /* data that do not decode, or decode to another size */
#define QUILLO_UNSUPPORTED_METHOD 7     /* a folder compressed otherwise than stored or MSZIP */
#define QUILLO_MEMBER_MISSING 8         /* a cabinet of the set that the call needs is missing */
#define QUILLO_WRONG_SET 9              /* a neighbour of another set, or with the wrong index */
#define QUILLO_READ_FAILED 10           /* a read or seek on a cabinet failed */
#define QUILLO_WRITE_FAILED 11          /* a write to the target failed */
#define QUILLO_ABORTED 12               /* the caller asked to stop */
#define QUILLO_NO_MEMORY 13
#define QUILLO_BAD_ARGUMENT 14          /* a null pointer, an index out of range, unknown flags */
#define QUILLO_BUSY 15                  /* called from inside a call on the same archive */
#define QUILLO_TARGET_IS_MEMBER 16      /* the file to write is a cabinet of the set */
#define QUILLO_ENTRY_OVERLAPS 17        /* the entry's bytes overlap an earlier entry's */
#define QUILLO_NO_SUCH_ENTRY 18         /* quillo_archive_find found no entry of that name */

/* A fixed text for every result ("checksum mismatch"); "unknown result" for other values. */
QUILLO_ARCHIVE_API const char* quillo_result_text(int result);

/* The running library's version, "MAJOR.MINOR.PATCH"; QUILLO_VERSION_STRING of quillo/version.h
 * is the one compiled against. */
QUILLO_ARCHIVE_API const char* quillo_version(void);

/* A place that does not apply. */
#define QUILLO_NO_INDEX ((size_t)-1)

/* ---- Opening ---------------------------------------------------------------------------- */

typedef struct quillo_archive quillo_archive; /* opaque */

#define QUILLO_WHOLE_SET 0u      /* walk back to the first cabinet of the set and on to the last */
#define QUILLO_SINGLE_CABINET 1u /* only the cabinet named */

/* Opens the cabinet at `path` and, unless QUILLO_SINGLE_CABINET, every cabinet of its set, found
 * by the names they record in the same directory. Fails, with *archive NULL, only when the
 * cabinet named cannot be read; then, for QUILLO_NOT_FOUND and QUILLO_READ_FAILED, errno holds
 * the system's error number. A member of the set that cannot be read leaves a partial archive
 * (QUILLO_OK): quillo_archive_last_error names it until the next call, and every entry that
 * does not need it stays usable. */
QUILLO_ARCHIVE_API int quillo_archive_open(const char* path, unsigned flags,
                                           quillo_archive** archive);

/* Closes every stream and frees everything; readers still open answer QUILLO_BAD_ARGUMENT from
 * then on. NULL is allowed. */
QUILLO_ARCHIVE_API void quillo_archive_close(quillo_archive* archive);

/* The first cause of the last failed operation. */
typedef struct quillo_error {
  size_t struct_size; /* set by the caller: sizeof(quillo_error) */
  int result;         /* QUILLO_OK when the last operation succeeded */
  size_t cabinet;     /* the cabinet it arose in (quillo_archive_cabinet_info), or NO_INDEX */
  size_t folder;      /* the folder of the set */
  size_t block;       /* the data block within the folder, counted over all its cabinets */
  size_t entry;       /* the entry being extracted, tested or read */
  int system_error;   /* errno behind a failed open, read or write of a file; 0 when none */
  unsigned detail;    /* the version word for QUILLO_UNSUPPORTED_VERSION, else 0 */
} quillo_error;

/* Fills *error (as far as its struct_size reaches). QUILLO_BAD_ARGUMENT for a NULL argument or
 * a struct_size smaller than this header's quillo_error. */
QUILLO_ARCHIVE_API int quillo_archive_last_error(const quillo_archive* archive,
                                                 quillo_error* error);

/* ---- The set ---------------------------------------------------------------------------- */

typedef struct quillo_cabinet_info {
  size_t struct_size;    /* set by the caller: sizeof(quillo_cabinet_info) */
  const char* path;      /* as opened */
  const char* file_name; /* its last component; for a missing member the name recorded */
  int status;            /* QUILLO_OK for a member that was read, else why it was not */
  unsigned set_id;
  unsigned index; /* its index in the set, as recorded */
} quillo_cabinet_info;

/* The cabinets of the set, first to last, a member that could not be read included in its place
 * (status not QUILLO_OK). */
QUILLO_ARCHIVE_API size_t quillo_archive_cabinet_count(const quillo_archive* archive);
QUILLO_ARCHIVE_API int quillo_archive_cabinet_info(const quillo_archive* archive, size_t index,
                                                   quillo_cabinet_info* info);

/* ---- Entries ---------------------------------------------------------------------------- */

/* Attribute bits as stored. */
#define QUILLO_ATTRIBUTE_READ_ONLY 0x01u
#define QUILLO_ATTRIBUTE_HIDDEN 0x02u
#define QUILLO_ATTRIBUTE_SYSTEM 0x04u
#define QUILLO_ATTRIBUTE_ARCHIVE 0x20u
#define QUILLO_ATTRIBUTE_RUN_AFTER_EXTRACT 0x40u
#define QUILLO_ATTRIBUTE_NAME_IS_UTF8 0x80u

/* Methods of a folder. */
#define QUILLO_METHOD_STORED 0
#define QUILLO_METHOD_MSZIP 1
#define QUILLO_METHOD_QUANTUM 2
#define QUILLO_METHOD_LZX 3
#define QUILLO_METHOD_UNKNOWN 4

/* Entry flags: the file continues from a cabinet before the first that lists it, or into one
 * after the last (so with QUILLO_SINGLE_CABINET, or a member missing, it is not all there). */
#define QUILLO_ENTRY_FROM_PREV 0x1u
#define QUILLO_ENTRY_INTO_NEXT 0x2u

typedef struct quillo_entry_info {
  size_t struct_size;      /* set by the caller: sizeof(quillo_entry_info) */
  const char* name;        /* UTF-8 with '/' separators; unchecked: may be absolute or hold .. */
  const char* stored_name; /* the bytes as stored */
  uint64_t size;
  int has_time;           /* 1 when the stored date and time name a valid moment */
  int64_t time;           /* last-write time, seconds since 1970-01-01 UTC, when has_time */
  unsigned attributes;    /* QUILLO_ATTRIBUTE_ bits as stored */
  size_t folder;          /* the folder of the set, QUILLO_NO_INDEX when the record names none */
  uint64_t folder_offset; /* where its bytes begin in the folder's data */
  int method;             /* its folder's, QUILLO_METHOD_ */
  unsigned flags;         /* QUILLO_ENTRY_ bits */
  size_t first_cabinet;   /* the cabinets it starts and ends in */
  size_t last_cabinet;
} quillo_entry_info;

/* Every file of the set once, in folder order: extracting or reading the entries in this order
 * decodes each folder once. */
QUILLO_ARCHIVE_API size_t quillo_archive_entry_count(const quillo_archive* archive);

/* Fills *info (as far as its struct_size reaches) for entry `index`. QUILLO_BAD_ARGUMENT for a
 * NULL argument, an index out of range or a struct_size smaller than this header's. */
QUILLO_ARCHIVE_API int quillo_archive_entry_info(const quillo_archive* archive, size_t index,
                                                 quillo_entry_info* info);

#define QUILLO_FIND_EXACT 0u  /* the bytes of the name, '/' and '\' alike */
#define QUILLO_FIND_NOCASE 1u /* and the letters A to Z alike in either case */

/* The first entry whose name equals `name` (UTF-8, '/' or '\' between its parts) under
 * `flags`, in *index; QUILLO_NO_SUCH_ENTRY when there is none. Linear in the names. */
QUILLO_ARCHIVE_API int quillo_archive_find(const quillo_archive* archive, const char* name,
                                           unsigned flags, size_t* index);

/* ---- Reading and extracting ------------------------------------------------------------- */

typedef struct quillo_reader quillo_reader; /* opaque */

/* Opens entry `index` for reading its bytes in order, *reader NULL on failure. Readers share
 * their archive's decoding: reading entries in folder order decodes each folder once. Several
 * readers may be open at once; going back and forth between readers of one folder decodes the
 * folder again at every turn. */
QUILLO_ARCHIVE_API int quillo_entry_open(quillo_archive* archive, size_t index,
                                         quillo_reader** reader);

/* Reads the entry's next bytes into `buffer`, filling all `size` unless the end comes first:
 * the number read, 0 at the end, or a failure as a negative result (-QUILLO_CHECKSUM_MISMATCH,
 * say; its place in quillo_archive_last_error). Bytes read before a failure are answered first;
 * the failure comes with the next call, and every call after. Every checksum is verified. */
QUILLO_ARCHIVE_API long long quillo_reader_read(quillo_reader* reader, void* buffer, size_t size);

/* Frees the reader. NULL is allowed. */
QUILLO_ARCHIVE_API void quillo_reader_close(quillo_reader* reader);

/* Extracts entry `index` to a file at `path`, created (mode 0666 less the umask) or truncated,
 * with the stored last-write time; a symbolic link or anything but a regular file at `path` is
 * refused (QUILLO_WRITE_FAILED) and left as it is, and on failure the file is removed. `flags`:
 * 0 (no flag is defined yet; others answer QUILLO_BAD_ARGUMENT). */
QUILLO_ARCHIVE_API int quillo_archive_extract(quillo_archive* archive, size_t index,
                                              const char* path, unsigned flags);

/* Decodes entry `index` and verifies every checksum; writes nothing. */
QUILLO_ARCHIVE_API int quillo_archive_test(quillo_archive* archive, size_t index);

#ifdef __cplusplus
}
#endif

#endif /* QUILLO_QUILLO_H */
