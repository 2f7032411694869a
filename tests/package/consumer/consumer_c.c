/* consumer_c DIRECTORY/ CABINET NAME OUTPUT: the C interface as a C program uses it. Opens the
 * set of DIRECTORY/CABINET, lists its entries, finds NAME (ignoring case, with either
 * separator), reads it through a reader into OUTPUT, extracts it again to OUTPUT.extracted and
 * compares the two. Exit code 0 when all of it worked, 1 otherwise (also when a member the file
 * needs is missing), with the cause, its place and the system's error on stderr. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quillo/quillo.h>
#include <quillo/version.h>

static int Fail(quillo_archive* archive, const char* what) {
  quillo_error error;
  error.struct_size = sizeof error;
  if (quillo_archive_last_error(archive, &error) != QUILLO_OK) return 1;
  fprintf(stderr, "consumer_c: %s: %s", what, quillo_result_text(error.result));
  if (error.cabinet != QUILLO_NO_INDEX) fprintf(stderr, " in cabinet %zu", error.cabinet);
  if (error.block != QUILLO_NO_INDEX) fprintf(stderr, " at block %zu", error.block);
  if (error.system_error != 0) fprintf(stderr, " (%s)", strerror(error.system_error));
  fputc('\n', stderr);
  return 1;
}

/* 1 when the two files hold the same bytes. */
static int SameFiles(const char* a, const char* b) {
  FILE* first = fopen(a, "rb");
  FILE* second = fopen(b, "rb");
  int same = first != NULL && second != NULL;
  while (same) {
    const int c = fgetc(first);
    same = c == fgetc(second);
    if (c == EOF) break;
  }
  if (first != NULL) fclose(first);
  if (second != NULL) fclose(second);
  return same;
}

static int ReadToFile(quillo_archive* archive, size_t index, const char* output) {
  quillo_reader* reader = NULL;
  if (quillo_entry_open(archive, index, &reader) != QUILLO_OK) return Fail(archive, "open");
  FILE* out = fopen(output, "wb");
  if (out == NULL) {
    quillo_reader_close(reader);
    return 1;
  }
  char buffer[10000]; /* not a divisor of the block size, so reads straddle blocks */
  long long count = 0;
  while ((count = quillo_reader_read(reader, buffer, sizeof buffer)) > 0)
    fwrite(buffer, 1, (size_t)count, out);
  quillo_reader_close(reader);
  if (fclose(out) != 0 || count < 0) return count < 0 ? Fail(archive, "read") : 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  if (strcmp(quillo_version(), QUILLO_VERSION_STRING) != 0) return 1;
  char path[4096];
  char upper[256];
  char extracted[4096];
  snprintf(path, sizeof path, "%s%s", argv[1], argv[2]);
  snprintf(extracted, sizeof extracted, "%s.extracted", argv[4]);
  quillo_archive* archive = NULL;
  const int opened = quillo_archive_open(path, QUILLO_WHOLE_SET, &archive);
  if (opened != QUILLO_OK) {
    fprintf(stderr, "consumer_c: %s: %s (%s)\n", path, quillo_result_text(opened),
            strerror(errno));
    return 1;
  }
  for (size_t i = 0; i < quillo_archive_entry_count(archive); ++i) {
    quillo_entry_info info;
    info.struct_size = sizeof info;
    if (quillo_archive_entry_info(archive, i, &info) != QUILLO_OK) return 1;
    printf("%10llu  %s%s\n", (unsigned long long)info.size, info.name,
           (info.flags & QUILLO_ENTRY_INTO_NEXT) != 0 ? " (continues)" : "");
  }
  /* Found under another case. */
  size_t i = 0;
  for (; argv[3][i] != '\0' && i + 1 < sizeof upper; ++i)
    upper[i] = (argv[3][i] >= 'a' && argv[3][i] <= 'z') ? (char)(argv[3][i] - 'a' + 'A') : argv[3][i];
  upper[i] = '\0';
  size_t index = 0;
  int status = 0;
  if (quillo_archive_find(archive, upper, QUILLO_FIND_NOCASE, &index) != QUILLO_OK) {
    status = 1;
  } else if (ReadToFile(archive, index, argv[4]) != 0) {
    status = 1;
  } else if (quillo_archive_extract(archive, index, extracted, 0) != QUILLO_OK) {
    status = Fail(archive, "extract");
  } else if (!SameFiles(argv[4], extracted)) {
    status = 1;
  }
  quillo_archive_close(archive);
  return status;
}
