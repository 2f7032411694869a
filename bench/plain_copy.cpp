// The plain read/write loop that a stored extraction is measured against: the source copied to
// the target 32768 bytes at a time (the block size of a cabinet), each piece read into one
// buffer and written from it, with nothing checked and nothing copied in user space.
// Usage: plain_copy SOURCE TARGET
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr size_t PieceSize = 32768;

bool WriteAll(int descriptor, const unsigned char* bytes, size_t count) {
  while (count != 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argv[0]);
    return 2;
  }
  const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int target = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (source < 0 || target < 0) {
    std::perror("plain_copy");
    return 1;
  }
  static unsigned char piece[PieceSize];
  for (;;) {
    const ssize_t count = read(source, piece, sizeof piece);
    if (count < 0) {
      std::perror("plain_copy");
      return 1;
    }
    if (count == 0) break;
    if (!WriteAll(target, piece, static_cast<size_t>(count))) {
      std::perror("plain_copy");
      return 1;
    }
  }
  return close(target) == 0 && close(source) == 0 ? 0 : 1;
}
