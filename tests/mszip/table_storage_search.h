// How many table entries a code needs, from its code-length counts alone, and a search for the
// largest need over every complete code of a given alphabet.
//
// The builder places codes in canonical order and gives every node at depth n*rootBits (n >= 1)
// that has longer codes below it a subtable. A table is sized when its first code is placed:
// with r the relative length of that first code and fill the relative length of the deepest
// code below its node, the width is r when codes of length r fill the node, otherwise the
// larger of r + 1 and min(fill, limit), limit being min(longest - depth, rootBits). The walk
// below charges each table when its node is filled, so that the search can memoise on
// (length, patterns left at that length, symbols left, first-code lengths of the open nodes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillo::testing {

inline unsigned TableWidth(unsigned firstLength, unsigned fill, unsigned limit) {
  if (fill == firstLength) return firstLength;
  return std::max(firstLength + 1, std::min(fill, limit));
}

// The geometry fixed by the shortest and longest code length and the wanted root width.
struct CodeGeometry {
  unsigned rootBits = 0;
  unsigned longest = 0;
  unsigned levels = 0;  // subtable levels: depths rootBits, 2*rootBits, ... below longest
  unsigned rootEntries = 0;

  CodeGeometry(unsigned wantedBits, unsigned shortest, unsigned longestLength)
      : rootBits(std::min(std::max(wantedBits, shortest), longestLength)), longest(longestLength) {
    while ((levels + 1) * rootBits < longest)
      ++levels;
    rootEntries = 1u << TableWidth(shortest, longest, std::min(longest, rootBits));
  }
  unsigned Depth(unsigned level) const { return level * rootBits; }
  unsigned Limit(unsigned level) const { return std::min(longest - Depth(level), rootBits); }
};

// The open (partly filled) node of each subtable level: the relative length of its first code,
// 0 when no node is open.
struct OpenNodes {
  unsigned firstLength[4] = {};
};

// Places the next code, of length k, while `patternsLeft` patterns of length k are still
// free. Answers the entries of the subtables this code completes.
inline unsigned PlaceCode(const CodeGeometry& geometry, unsigned k, uint32_t patternsLeft,
                          OpenNodes& open) {
  unsigned entries = 0;
  for (unsigned level = 1; level <= geometry.levels; ++level) {
    const unsigned depth = geometry.Depth(level);
    if (k <= depth) continue;
    const uint32_t nodePatterns = uint32_t{1} << (k - depth);
    unsigned& first = open.firstLength[level - 1];
    if (patternsLeft % nodePatterns == 0) first = k - depth;
    if ((patternsLeft - 1) % nodePatterns == 0) {
      entries += 1u << TableWidth(first, k - depth, geometry.Limit(level));
      first = 0;
    }
  }
  return entries;
}

// Entries a complete code with count[1..15] codes per length needs with this root width.
inline unsigned StorageForCounts(const unsigned* count, unsigned wantedBits) {
  unsigned shortest = 1;
  while (count[shortest] == 0)
    ++shortest;
  unsigned longest = 15;
  while (count[longest] == 0)
    --longest;
  const CodeGeometry geometry(wantedBits, shortest, longest);
  unsigned entries = geometry.rootEntries;
  OpenNodes open;
  uint32_t patternsLeft = 1u << shortest;
  for (unsigned k = shortest; k <= longest; ++k) {
    if (k > shortest) patternsLeft *= 2;
    for (unsigned i = 0; i < count[k]; ++i)
      entries += PlaceCode(geometry, k, patternsLeft--, open);
  }
  return entries;
}

// The largest storage over all complete codes of at most maxSymbols codes of 1..maxLength bits.
class StorageSearch {
 public:
  StorageSearch(unsigned wantedBits, unsigned maxLength, unsigned maxSymbols)
      : wantedBits_(wantedBits), maxLength_(maxLength), maxSymbols_(maxSymbols) {}

  // Answers the largest need and fills worstCounts[0..15] with a code reaching it.
  unsigned Run(unsigned* worstCounts) {
    unsigned best = 0;
    for (unsigned longest = 1; longest <= maxLength_; ++longest) {
      for (unsigned shortest = 1; shortest <= longest; ++shortest) {
        if ((1u << shortest) > maxSymbols_ + 1) break;
        const CodeGeometry geometry(wantedBits_, shortest, longest);
        Prepare(geometry);
        OpenNodes open;
        const unsigned firstEntries = PlaceCode(geometry, shortest, 1u << shortest, open);
        const int rest = Best(shortest, (1u << shortest) - 1, maxSymbols_ - 1, open);
        if (rest < 0) continue;
        const unsigned total = geometry.rootEntries + firstEntries + static_cast<unsigned>(rest);
        if (total > best) {
          best = total;
          std::fill(worstCounts, worstCounts + 16, 0u);
          worstCounts[shortest] = 1;
          Trace(shortest, (1u << shortest) - 1, maxSymbols_ - 1, open, worstCounts);
        }
      }
    }
    return best;
  }

 private:
  static constexpr int16_t Unknown = -1;
  static constexpr int16_t Impossible = -2;

  void Prepare(const CodeGeometry& geometry) {
    if (geometry.rootBits == geometry_.rootBits && geometry.longest == geometry_.longest &&
        !memo_.empty()) {
      geometry_ = geometry;  // the root differs, the subtables do not
      return;
    }
    geometry_ = geometry;
    openBase_ = geometry.longest - std::min(geometry.longest, geometry.rootBits) + 1;
    openStates_ = 1;
    for (unsigned level = 0; level < geometry.levels; ++level)
      openStates_ *= openBase_;
    memo_.assign(size_t{maxLength_ + 1} * (maxSymbols_ + 1) * (maxSymbols_ + 1) * openStates_,
                 Unknown);
  }

  size_t Index(unsigned k, uint32_t left, unsigned symbolsLeft, const OpenNodes& open) const {
    size_t openIndex = 0;
    for (unsigned level = geometry_.levels; level > 0; --level) {
      openIndex = openIndex * openBase_ + open.firstLength[level - 1];
    }
    return ((size_t{k} * (maxSymbols_ + 1) + left) * (maxSymbols_ + 1) + symbolsLeft) *
               openStates_ +
           openIndex;
  }

  // The most entries the codes still to come can complete, or Impossible.
  int Best(unsigned k, uint32_t left, unsigned symbolsLeft, OpenNodes open) {
    if (left == 0) return k == geometry_.longest ? 0 : Impossible;
    if (left > symbolsLeft) return Impossible;
    int16_t& memo = memo_[Index(k, left, symbolsLeft, open)];
    if (memo != Unknown) return memo;
    int best = Impossible;
    OpenNodes placed = open;
    const unsigned entries = PlaceCode(geometry_, k, left, placed);
    const int afterPlace = Best(k, left - 1, symbolsLeft - 1, placed);
    if (afterPlace >= 0) best = static_cast<int>(entries) + afterPlace;
    if (k < geometry_.longest) best = std::max(best, Best(k + 1, left * 2, symbolsLeft, open));
    memo = static_cast<int16_t>(best);
    return best;
  }

  void Trace(unsigned k, uint32_t left, unsigned symbolsLeft, OpenNodes open, unsigned* counts) {
    while (left > 0) {
      const int here = Best(k, left, symbolsLeft, open);
      OpenNodes placed = open;
      const unsigned entries = PlaceCode(geometry_, k, left, placed);
      const int afterPlace = Best(k, left - 1, symbolsLeft - 1, placed);
      if (afterPlace >= 0 && static_cast<int>(entries) + afterPlace == here) {
        ++counts[k];
        open = placed;
        --left;
        --symbolsLeft;
      } else {
        ++k;
        left *= 2;
      }
    }
  }

  unsigned wantedBits_;
  unsigned maxLength_;
  unsigned maxSymbols_;
  CodeGeometry geometry_{1, 1, 1};
  unsigned openBase_ = 1;
  size_t openStates_ = 1;
  std::vector<int16_t> memo_;
};

}  // namespace quillo::testing
