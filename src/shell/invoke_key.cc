/*
 * Encodes bytes as Z85 text, four bytes to five characters, and makes a fresh key by encoding the
 * bytes osRandomBytes returns.
 */
#include "shell/invoke_key.h"

#include <string_view>

#include "shell/backend.h"

namespace tolvany::shell {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::optional<std::string> z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Each group is read big-endian, and its 32-bit value is written as five base-85 digits, most
    // significant first, so four zero bytes give "00000".
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::string drawInvokeKey() {
  auto bytes = osRandomBytes();
  // The optional is dereferenced without a check, so osRandomBytes must return a multiple of four
  // bytes.
  return *z85Encode(bytes);
}

}  // namespace tolvany::shell
