#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tolvany::assets::detail {

// The type that the file's leading bytes announce: the HTML patterns of the WHATWG MIME
// Sniffing Standard, XML, shell scripts and the signatures of common binary formats. None
// when no signature matches.
std::optional<std::string_view> sniffContentType(std::span<const std::uint8_t> bytes);

// The type by the name's last "."-separated part (the whole name when it has no ".").
std::string_view contentTypeForName(std::string_view name);

// The served type: the name table for ".svg" names, else the sniffed type, else (or when
// sniffing gives "text/plain") the name table.
std::string_view contentTypeFor(std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace tolvany::assets::detail
