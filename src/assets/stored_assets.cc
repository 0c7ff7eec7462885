#include "assets/stored_assets.h"

#include <utility>

#include "assets/brotli_decoder.h"

namespace tolvany::assets {

StoredAssets::StoredAssets(std::span<const StoredEntry> entries,
                           std::vector<std::string> scriptHashes)
    : entries_(entries), scriptHashes_(std::move(scriptHashes)) {}

void StoredAssets::setup() {}

std::optional<std::vector<std::uint8_t>> StoredAssets::get(std::string_view key) const {
  // Four entries: a straight scan with exact byte comparison is all the index needed.
  for (const StoredEntry& entry : entries_) {
    if (entry.key == key) return detail::decodeBrotli(entry.stored);
  }
  return std::nullopt;
}

void StoredAssets::iterate(
    const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) const {
  for (const StoredEntry& entry : entries_) visit(entry.key, entry.stored);
}

std::vector<std::string> StoredAssets::scriptHashes(std::string_view /*pageKey*/) const {
  // No page carries script hashes of its own, so every page gets the table's list alone.
  return scriptHashes_;
}

}  // namespace tolvany::assets
