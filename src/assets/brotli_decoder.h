#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvany::assets::detail {

// Size of the decoder's input window and of its output buffer.
inline constexpr std::size_t kDecodeBufferSize = 4096;

// The plain size that a stream of a single meta-block announces in its header; none for a
// stream of several meta-blocks (or too short to tell). Only a hint for sizing the buffer: a
// corrupt stream may announce anything up to 16 MiB. Pure.
std::optional<std::size_t> announcedPlainSize(std::span<const std::uint8_t> stored);

// Decodes one complete brotli stream into a new buffer. A malformed stream, one that ends
// early, or one followed by stray bytes gives none. Running out of memory throws
// std::bad_alloc (fatal for the host). Safe to call from any thread at once. Each thread keeps
// the last large block the decoder freed (its window) for its next decode, until it ends.
std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> stored);

}  // namespace tolvany::assets::detail
