// The data the benchmarks decode, made at run time so that every machine measures the same
// kinds of input: text-like prose, an executable of this machine, random bytes (which deflate
// can only store), long runs of repeated bytes, and real files of this machine (manual pages,
// headers and documentation; programs and shared libraries).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

namespace quillo::bench {

using Bytes = std::vector<uint8_t>;

// A small fixed-seed generator (xorshift32), the same sequence everywhere.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t bound) { return Next() % bound; }

 private:
  uint32_t state_;
};

// Prose-like text: a vocabulary of a few thousand made-up words drawn with a skewed (roughly
// Zipf) frequency, sentences with capitals, punctuation, numbers and line breaks. It compresses
// about as well as ordinary English text (to roughly a third).
inline Bytes TextCorpus(size_t size, uint32_t seed = 7) {
  Random random(seed);
  static const char* const syllables[] = {"ka",  "lo",  "mi", "ser", "tan", "ve",  "quo", "ril",
                                          "den", "a",   "o",  "ust", "pre", "ing", "th",  "ex",
                                          "ble", "ion", "or", "ca",  "ne",  "st",  "um",  "ed"};
  constexpr size_t SyllableCount = sizeof(syllables) / sizeof(syllables[0]);
  std::vector<std::string> words(4000);
  for (std::string& word : words) {
    const uint32_t parts = 1 + random.Below(4);
    for (uint32_t i = 0; i < parts; ++i)
      word += syllables[random.Below(SyllableCount)];
  }
  Bytes text;
  text.reserve(size + 64);
  bool sentenceStart = true;
  while (text.size() < size) {
    // Skewed choice: the product of two uniform draws favours the first words strongly.
    const uint32_t rank = (random.Below(64) * random.Below(64) * words.size()) / (64 * 64);
    std::string word = words[rank];
    if (sentenceStart) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    if (random.Below(40) == 0) word = std::to_string(random.Below(100000));
    text.insert(text.end(), word.begin(), word.end());
    sentenceStart = false;
    const uint32_t punctuation = random.Below(100);
    if (punctuation < 8) {
      text.push_back('.');
      sentenceStart = true;
    } else if (punctuation < 14) {
      text.push_back(',');
    }
    text.push_back(random.Below(12) == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

// The first `size` bytes of an executable of this machine, repeated if it is shorter; the
// first path that can be read is used.
inline Bytes ExecutableCorpus(size_t size, std::string* used = nullptr) {
  static const char* const candidates[] = {"/usr/bin/cmake", "/usr/bin/g++-12", "/usr/bin/bash",
                                           "/proc/self/exe"};
  for (const char* path : candidates) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) continue;
    Bytes bytes(size);
    size_t filled = std::fread(bytes.data(), 1, size, file);
    std::fclose(file);
    if (filled == 0) continue;
    for (size_t i = filled; i < size; ++i)
      bytes[i] = bytes[i % filled];
    if (used != nullptr) *used = path;
    return bytes;
  }
  return Bytes(size, 0);
}

// Appends the regular files under `root` (sorted by path, so every run reads the same ones) until
// `bytes` holds `limit` bytes; files ending in ".gz" are read decompressed, as their readers see
// them. Files that cannot be read are passed over.
inline void AppendFilesUnder(const std::string& root, size_t limit,
                             bool (*wanted)(const std::string&), Bytes& bytes) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && !it->is_symlink(error) && wanted(it->path().string()))
      paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<uint8_t> chunk(1 << 16);
  for (const std::string& path : paths) {
    if (bytes.size() >= limit) break;
    gzFile file = gzopen(path.c_str(), "rb");  // reads plain files as they are
    if (file == nullptr) continue;
    int got = 0;
    while (bytes.size() < limit &&
           (got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
      bytes.insert(bytes.end(), chunk.begin(),
                   chunk.begin() + std::min<size_t>(got, limit - bytes.size()));
    gzclose(file);
  }
}

// Fills `bytes` from each root in turn, an equal share each, then repeats what was found if the
// machine holds less than `size`.
inline Bytes FilesCorpus(size_t size, const std::vector<std::string>& roots,
                         bool (*wanted)(const std::string&)) {
  Bytes bytes;
  bytes.reserve(size);
  for (size_t i = 0; i < roots.size(); ++i)
    AppendFilesUnder(roots[i], size * (i + 1) / roots.size(), wanted, bytes);
  const size_t found = bytes.size();
  if (found == 0) return Bytes(size, 0);
  for (size_t i = found; i < size; ++i)
    bytes.push_back(bytes[i % found]);
  return bytes;
}

// Manual pages, C headers and package documentation of this machine.
inline Bytes RealTextCorpus(size_t size) {
  return FilesCorpus(size, {"/usr/share/man", "/usr/include", "/usr/share/doc"},
                     [](const std::string&) { return true; });
}

// Programs and shared libraries of this machine.
inline Bytes RealExecutableCorpus(size_t size) {
  return FilesCorpus(size, {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, [](const std::string& path) {
    return path.rfind("/usr/bin", 0) == 0 || path.find(".so") != std::string::npos;
  });
}

inline Bytes RandomCorpus(size_t size, uint32_t seed = 11) {
  Random random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(random.Next() >> 24);
  return bytes;
}

// Runs of one byte value, 20 to 2000 bytes long: long copies at distance 1 and short ones.
inline Bytes RunsCorpus(size_t size, uint32_t seed = 13) {
  Random random(seed);
  Bytes bytes;
  bytes.reserve(size + 2000);
  while (bytes.size() < size) {
    const uint8_t value = static_cast<uint8_t>(random.Below(6) * 40);
    bytes.insert(bytes.end(), 20 + random.Below(1981), value);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace quillo::bench
