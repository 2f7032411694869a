// Random code lengths for the table tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace quillo::testing {

// Code lengths of 1..maxLength bits for `coded` of `symbols` symbols (the rest 0), made by
// splitting random leaves of a code tree, so complete unless one leaf is dropped when asked.
// `coded` is at least 2 and at most 2^maxLength.
inline std::vector<uint8_t> RandomLengths(std::mt19937& random, unsigned symbols, unsigned coded,
                                          unsigned maxLength, bool complete) {
  std::vector<uint8_t> leaves = {1, 1};
  while (leaves.size() < coded) {
    std::uniform_int_distribution<size_t> pick(0, leaves.size() - 1);
    const size_t leaf = pick(random);
    if (leaves[leaf] >= maxLength) continue;
    ++leaves[leaf];
    leaves.push_back(leaves[leaf]);
  }
  if (!complete) leaves.erase(leaves.begin() + static_cast<long>(random() % leaves.size()));
  std::vector<uint8_t> lengths(symbols, 0);
  std::copy(leaves.begin(), leaves.end(), lengths.begin());
  std::shuffle(lengths.begin(), lengths.end(), random);
  return lengths;
}

}  // namespace quillo::testing
