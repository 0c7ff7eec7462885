#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvany::assets {

// The page's files as the application definition holds them. Implementations are
// read-only after construction and safe to call from any thread at once.
class Assets {
 public:
  virtual ~Assets() = default;

  // Called once after the windows exist. Does nothing for the stored assets.
  virtual void setup() = 0;

  // The plain bytes of the file stored under exactly `key`, in a new buffer that the
  // caller owns; none when the key is not stored or its stream does not decode.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;

  // Walks every entry with its key and stored (compressed) bytes.
  virtual void iterate(
      const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>& visit)
      const = 0;

  // The script hashes (worklet first, then bundle) followed by the page's own list.
  virtual std::vector<std::string> scriptHashes(std::string_view pageKey) const = 0;
};

}  // namespace tolvany::assets
