#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"

namespace tolvany::assets {

// One stored file: its path key ("/index.html", "/assets/...") and its complete brotli stream.
// Both views point at data that outlives the table (the executable's read-only data).
struct StoredEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

// The table of stored files. Keys match byte for byte; every `get` decodes afresh.
class StoredAssets final : public Assets {
 public:
  StoredAssets(std::span<const StoredEntry> entries, std::vector<std::string> scriptHashes);

  void setup() override;
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override;
  std::vector<std::string> scriptHashes(std::string_view pageKey) const override;

 private:
  std::span<const StoredEntry> entries_;
  std::vector<std::string> scriptHashes_;
};

// The four files of the front-end build, generated at build time.
StoredAssets builtInStoredAssets();

}  // namespace tolvany::assets
