#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tolvany::shell {

// Z85 (ZeroMQ RFC 32): every 4 bytes become 5 printable characters. Empty when the input's
// length is not a multiple of 4.
std::optional<std::string> z85Encode(std::span<const std::uint8_t> bytes);

// A fresh InvokeKey: 16 bytes of the system's random source as 20 Z85 characters.
std::string drawInvokeKey();

}  // namespace tolvany::shell
