// Checks the table generated from the real front-end build: the four files, how they are
// served, and their script hashes.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "assets/stored_assets.h"

namespace tolvany::assets {
namespace {

// "'sha256-" + standard Base64 of the SHA-256 of `bytes` + "'", computed here with OpenSSL.
std::string expectedScriptHash(const std::vector<std::uint8_t>& bytes) {
  // The digest is 32 bytes, and EVP_EncodeBlock writes ceil(32/3)*4 = 44 Base64 characters plus a
  // terminating zero, hence 45. The string takes only the 44 characters, so the zero is dropped.
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::array<unsigned char, 45> base64{};
  EVP_EncodeBlock(base64.data(), digest.data(), 32);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), 44) + "'";
}

// Gives the first Content-Type header's value, or an empty string when there is none, so a missing
// header fails the comparison instead of crashing the test.
std::string contentType(const AssetAnswer& answer) {
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Type") return value;
  }
  return "";
}

// The eight characters between prefix and suffix are counted but not checked; for example
// "/assets/index-" plus eight characters plus ".js" is 25 bytes.
bool isHashedKey(std::string_view key, std::string_view prefix, std::string_view suffix) {
  return key.starts_with(prefix) && key.ends_with(suffix) &&
         key.size() == prefix.size() + 8 + suffix.size();
}

class BuiltInStoredAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    // When several keys fit the same shape, the last one visited wins. count_ counts every entry,
    // so an extra file shows up in the first test.
    assets_.iterate([&](std::string_view key, std::span<const std::uint8_t>) {
      if (isHashedKey(key, "/assets/index-", ".js")) bundle_ = key;
      if (isHashedKey(key, "/assets/index-", ".css")) styleSheet_ = key;
      if (isHashedKey(key, "/assets/gate.worklet-", ".js")) worklet_ = key;
      ++count_;
    });
  }

  StoredAssets assets_ = builtInStoredAssets();
  std::string bundle_, styleSheet_, worklet_;
  int count_ = 0;
};

TEST_F(BuiltInStoredAssets, HoldsThePageAndItsThreeFiles) {
  EXPECT_EQ(count_, 4);
  ASSERT_TRUE(assets_.get("/index.html"));
  ASSERT_FALSE(bundle_.empty());
  ASSERT_FALSE(styleSheet_.empty());
  ASSERT_FALSE(worklet_.empty());
  // The page and the table come from one build: the page names the stored paths.
  const std::vector<std::uint8_t> page = *assets_.get("/index.html");
  const std::string text(page.begin(), page.end());
  EXPECT_NE(text.find("src=\"" + bundle_ + "\""), std::string::npos);
  EXPECT_NE(text.find("href=\"" + styleSheet_ + "\""), std::string::npos);
}

TEST_F(BuiltInStoredAssets, ServesEachFileWithItsType) {
  const std::string origin(kPageOrigin);
  const struct {
    std::string address, key, type;
  } rows[] = {
      {origin + "/", "/index.html", "text/html"},
      {origin + bundle_ + "?v=1#x", bundle_, "text/javascript"},
      {origin + worklet_, worklet_, "text/javascript"},
      {origin + styleSheet_, styleSheet_, "text/css"},
  };
  // The bundle row adds "?v=1#x", so its body check only passes when answerRequest looks the file
  // up without the query and the fragment.
  for (const auto& row : rows) {
    const AssetAnswer answer = answerRequest(assets_, row.address);
    EXPECT_EQ(answer.status, 200) << row.address;
    EXPECT_EQ(contentType(answer), row.type) << row.address;
    EXPECT_EQ(answer.body, assets_.get(row.key)) << row.address;
  }
}

TEST_F(BuiltInStoredAssets, CarriesTheWorkletAndBundleHashes) {
  const std::vector<std::string> hashes = assets_.scriptHashes("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  // The list's order is worklet first, then bundle.
  EXPECT_EQ(hashes[0], expectedScriptHash(*assets_.get(worklet_)));
  EXPECT_EQ(hashes[1], expectedScriptHash(*assets_.get(bundle_)));
  // 53 = 8 for "'sha256-" + 44 Base64 characters + 1 closing quote.
  EXPECT_EQ(hashes[0].size(), 53u);
}

}  // namespace
}  // namespace tolvany::assets
