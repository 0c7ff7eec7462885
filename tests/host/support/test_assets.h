/*
 * Holds a fixed map of file names to text and serves it through the Assets interface: get copies
 * one entry's bytes out, iterate visits every entry in key order, scriptHashes gives none, and
 * setup only runs the optional callback.
 */
#pragma once

// A small in-memory table of page files for tests, served behind the assets interface.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "assets/assets.h"

namespace tolvany::testing {

class TestAssets final : public assets::Assets {
 public:
  // `onSetup` runs on every call of setup().
  explicit TestAssets(std::map<std::string, std::string, std::less<>> files,
                      std::function<void()> onSetup = {})
      : files_(std::move(files)), onSetup_(std::move(onSetup)) {}

  void setup() override {
    if (onSetup_) onSetup_();
  }

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    // The std::less<> comparator lets a string_view key search the map without building a
    // std::string first.
    auto found = files_.find(key);
    if (found == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
  }

  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override {
    for (const auto& [key, text] : files_) {
      // The byte view points into the map's own string, with no copy made.
      visit(key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
  }

  std::vector<std::string> scriptHashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string, std::less<>> files_;
  std::function<void()> onSetup_;
};

}  // namespace tolvany::testing
