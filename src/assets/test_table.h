#pragma once

// Small stored-assets tables for tests, compressed with the brotli encoder at test time.

#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/stored_assets.h"

namespace tolvany::assets::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string textOf(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

inline std::vector<std::uint8_t> compress(std::span<const std::uint8_t> plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::vector<std::uint8_t> stored(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(), plain.data(),
                        &size, stored.data());
  stored.resize(size);
  return stored;
}

// Owns keys and stored bytes. Add every file before calling assets(): the StoredAssets it
// returns refers into the table and must not outlive it.
class TestTable {
 public:
  TestTable& addFile(std::string key, std::string_view plain) {
    return addStored(std::move(key), compress(bytesOf(plain)));
  }

  TestTable& addStored(std::string key, std::vector<std::uint8_t> stored) {
    storage_.push_back({std::move(key), std::move(stored)});
    entries_.push_back({storage_.back().key, storage_.back().stored});
    return *this;
  }

  StoredAssets assets(std::vector<std::string> scriptHashes = {}) const {
    return StoredAssets(entries_, std::move(scriptHashes));
  }

 private:
  struct Owned {
    std::string key;
    std::vector<std::uint8_t> stored;
  };
  std::deque<Owned> storage_;  // a deque keeps earlier entries in place as files are added
  std::vector<StoredEntry> entries_;
};

}  // namespace tolvany::assets::testing
