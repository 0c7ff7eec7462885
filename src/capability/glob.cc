#include "capability/glob.h"

#include <cstddef>
#include <optional>

namespace tolvany::capability {
namespace {

struct ClassMatch {
  bool matched = false;
  std::size_t end = 0;  // the index just after the closing "]"
};

// Reads the class that opens at `pattern[open]` ("[") and tests `byte` against it; none when
// no closing "]" completes it, so that the "[" stands for itself.
std::optional<ClassMatch> matchClass(std::string_view pattern, std::size_t open,
                                     unsigned char byte) {
  std::size_t i = open + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool member = false;
  bool first = true;
  while (i < pattern.size()) {
    const auto low = static_cast<unsigned char>(pattern[i]);
    if (low == ']' && !first) return ClassMatch{member != negated, i + 1};
    first = false;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const auto high = static_cast<unsigned char>(pattern[i + 2]);
      if (low <= byte && byte <= high) member = true;
      i += 3;
    } else {
      if (low == byte) member = true;
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text) {
  // Iterative, with one point to return to: the text position after the last "*". Every
  // earlier "*" can only match less, so backtracking to the last one suffices, which keeps
  // the work at most pattern × text however many stars there are.
  std::size_t p = 0;
  std::size_t t = 0;
  std::optional<std::size_t> starPattern;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        starPattern = ++p;
        starText = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      if (c == '[') {
        if (auto found = matchClass(pattern, p, static_cast<unsigned char>(text[t]))) {
          if (found->matched) {
            p = found->end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (!starPattern) return false;
    // Let the last "*" take one more byte and try again from there.
    p = *starPattern;
    t = ++starText;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tolvany::capability
