#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tolvany::app {

// A version by Semantic Versioning 2.0.0.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string preRelease;     // dot-separated identifiers after "-"; empty when there are none
  std::string buildMetadata;  // dot-separated identifiers after "+"; empty when there are none

  bool operator==(const SemanticVersion&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" with nothing before or after it; none for
// anything else (leading zeros, empty identifiers, other characters, numbers beyond 64 bits).
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

namespace detail {

struct SemanticVersionParts {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view preRelease;
  std::string_view buildMetadata;
};

constexpr bool isIdentifierCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

constexpr bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A numeric identifier: "0", or digits without a leading zero, within 64 bits.
constexpr std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (!isDigits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release, an identifier of
// digits alone must not have a leading zero.
constexpr bool isIdentifierList(std::string_view text, bool preRelease) {
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) return false;
    for (char c : identifier) {
      if (!isIdentifierCharacter(c)) return false;
    }
    if (preRelease && isDigits(identifier) && identifier.size() > 1 && identifier.front() == '0') {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

// The parts of a version, as views into `text`; usable at compile time.
constexpr std::optional<SemanticVersionParts> splitSemanticVersion(std::string_view text) {
  SemanticVersionParts parts;
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    parts.buildMetadata = text.substr(plus + 1);
    if (!isIdentifierList(parts.buildMetadata, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const std::size_t minus = text.find('-');
  if (minus != std::string_view::npos) {
    parts.preRelease = text.substr(minus + 1);
    if (!isIdentifierList(parts.preRelease, true)) return std::nullopt;
    text = text.substr(0, minus);
  }
  const std::size_t firstDot = text.find('.');
  const std::size_t secondDot =
      text.find('.', firstDot == std::string_view::npos ? 0 : firstDot + 1);
  if (firstDot == std::string_view::npos || secondDot == std::string_view::npos)
    return std::nullopt;
  const auto major = parseNumber(text.substr(0, firstDot));
  const auto minor = parseNumber(text.substr(firstDot + 1, secondDot - firstDot - 1));
  const auto patch = parseNumber(text.substr(secondDot + 1));
  if (!major || !minor || !patch) return std::nullopt;
  parts.major = *major;
  parts.minor = *minor;
  parts.patch = *patch;
  return parts;
}

}  // namespace detail
}  // namespace tolvany::app
