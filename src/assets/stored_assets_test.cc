/*
 * Tests StoredAssets over tables built with TestTable, which compresses plain text at test time.
 * The tests cover exact key lookup, decoding of large files, repeated decodes on one thread, the
 * single meta-block size hint, rejection of damaged streams, and script hashes and iteration
 * passing through unchanged. Random content comes from mt19937 with fixed seeds, so each run sees
 * the same bytes. Corrupt streams form a parameterized suite whose rows each rewrite one valid
 * compressed stream.
 */
#include "assets/stored_assets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "assets/brotli_decoder.h"
#include "assets/test_table.h"

namespace tolvany::assets {
namespace {

using testing::bytesOf;
using testing::compress;
using testing::TestTable;

constexpr std::string_view kPage = "<!doctype html><title>t</title>";

TEST(StoredAssets, FindsOnlyTheExactKey) {
  TestTable table;
  table.addFile("/index.html", kPage);
  const StoredAssets assets = table.assets();
  EXPECT_EQ(assets.get("/index.html"), bytesOf(kPage));
  for (std::string_view other : {"/Index.html", "/index.htm", "/index.html/", "index.html", ""}) {
    EXPECT_EQ(assets.get(other), std::nullopt) << other;
  }
  // This key is 12 bytes with a trailing zero byte; get compares whole views, so sharing the
  // "/index.html" prefix is not enough.
  EXPECT_EQ(assets.get(std::string_view("/index.html\0", 12)), std::nullopt);
}

TEST(StoredAssets, DecodesLargeFilesThroughManyBuffers) {
  // Highly compressible and random content: the output and the input both span many
  // 4,096-byte buffers, and the result grows far beyond its stored size.
  std::mt19937 random(7);
  // Random bytes barely compress, so the stored stream spans many 4,096-byte input windows. The
  // 2,000,000 zeros shrink to a few bytes yet fill many output buffers.
  std::string noise(300'000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string zeros(2'000'000, '\0');
  TestTable table;
  table.addFile("/zeros.bin", zeros).addFile("/noise.bin", noise);
  const StoredAssets assets = table.assets();
  EXPECT_EQ(assets.get("/zeros.bin"), bytesOf(zeros));
  EXPECT_EQ(assets.get("/noise.bin"), bytesOf(noise));
}

TEST(StoredAssets, DecodesLargeFilesInTurnAndAgain) {
  // The decoder's windows (128 KiB, 1 MiB and 4 MiB here) outlive a decode on its thread: a
  // file decoded after one with a smaller or a larger window, or again, comes out whole.
  std::mt19937 random(5);
  TestTable table;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t size : {100'000u, 700'000u, 3'000'000u}) {
    std::string plain(size, '\0');
    // Drawing from the 14 characters of "tolvany asset " gives content that compresses but is not
    // a single repeated run.
    for (char& c : plain) c = "tolvany asset "[random() % 14];
    files.emplace_back(std::string("/file-").append(std::to_string(size)), std::move(plain));
    table.addFile(files.back().first, files.back().second);
  }
  const StoredAssets assets = table.assets();
  // The order visits each size right after a smaller and a larger one, and repeats 0, 0 and 2, 2.
  // A window kept at the wrong size, or stale data from the previous decode, would corrupt one of
  // these.
  for (std::size_t i : {0, 1, 2, 1, 0, 0, 2, 2, 1}) {
    EXPECT_EQ(assets.get(files[i].first), bytesOf(files[i].second)) << files[i].first;
  }
}

TEST(BrotliHeader, AnnouncesThePlainSizeOfASingleMetaBlockOrNothing) {
  // Sizes around the header's nibble counts (16, 20 and 24 bits of length) and the decoder's
  // buffer; each stream's announcement, when it makes one, is exactly its plain size, and the
  // decoded file is the same either way.
  std::mt19937 random(3);
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 65536u, 65537u, 1u << 20, (1u << 20) + 1}) {
    std::string plain(size, '\0');
    for (char& c : plain) c = "tolvany "[random() % 8];
    const std::vector<std::uint8_t> stored = compress(bytesOf(plain));
    const std::optional<std::size_t> announced = detail::announcedPlainSize(stored);
    // The encoder may use several meta-blocks, for which no size is announced, so the size is
    // checked only when one is given.
    if (announced) {
      EXPECT_EQ(*announced, size);
    }
    EXPECT_EQ(detail::decodeBrotli(stored), bytesOf(plain)) << size;
  }
  // An empty span is too short to tell and gives none.
  EXPECT_EQ(detail::announcedPlainSize({}), std::nullopt);
}

struct Corruption {
  std::string name;
  // Each row is a plain function pointer; the captureless lambdas in the rows convert to it.
  std::vector<std::uint8_t> (*corrupt)(std::vector<std::uint8_t>);
};

// gtest uses this to print a row by its name instead of its raw bytes.
void PrintTo(const Corruption& row, std::ostream* os) { *os << row.name; }

class CorruptStream : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptStream, CountsAsNotStored) {
  std::mt19937 random(11);
  std::string content(50'000, '\0');
  for (char& c : content) c = "abcdefgh"[random() % 8];
  TestTable table;
  table.addStored("/file.js", GetParam().corrupt(compress(bytesOf(content))));
  // Each damaged stream must give none, the same answer as an absent key.
  EXPECT_EQ(table.assets().get("/file.js"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CorruptStream,
    ::testing::Values(
        Corruption{"Empty", [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; }},
        Corruption{"CutInHalf",
                   [](std::vector<std::uint8_t> s) {
                     s.resize(s.size() / 2);
                     return s;
                   }},
        Corruption{"LastByteMissing",
                   [](std::vector<std::uint8_t> s) {
                     s.pop_back();
                     return s;
                   }},
        Corruption{"TrailingBytes",
                   [](std::vector<std::uint8_t> s) {
                     // These three stray bytes follow a complete stream, so the stream itself
                     // still decodes but must be rejected.
                     s.insert(s.end(), {'x', 'y', 'z'});
                     return s;
                   }},
        Corruption{"NotBrotli",
                   [](std::vector<std::uint8_t>) { return bytesOf("not brotli at all"); }},
        Corruption{
            "AllOnes",
            [](std::vector<std::uint8_t> s) { return std::vector<std::uint8_t>(s.size(), 0xFF); }}),
    [](const auto& info) { return info.param.name; });

TEST(StoredAssets, SurvivesArbitraryStoredBytes) {
  // Random blobs and valid streams with random damage: each decodes or is a miss, never worse.
  std::mt19937 random(2024);
  const std::vector<std::uint8_t> valid = compress(bytesOf(std::string(20'000, 'q') + "tail"));
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> stored;
    if (round % 2 == 0) {
      // Even rounds use 0 to 599 random bytes, and an empty blob is included.
      stored.resize(random() % 600);
      for (std::uint8_t& byte : stored) byte = static_cast<std::uint8_t>(random());
    } else {
      stored = valid;
      // XOR with a value from 1 to 255 always changes at least one bit, so the damaged stream
      // always differs from valid.
      stored[random() % stored.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    // The entry views this round's vector, and the table is rebuilt in the same scope, so it never
    // refers to an earlier round's bytes. The result is thrown away: the test only requires that
    // get returns.
    const StoredEntry entries[] = {{"/x", stored}};
    const StoredAssets assets(entries, {});
    (void)assets.get("/x");
  }
}

TEST(StoredAssets, GivesTheSameScriptHashesForEveryPage) {
  TestTable table;
  table.addFile("/index.html", kPage);
  // The page key is ignored, so both keys below get the table's list.
  const StoredAssets assets = table.assets({"'sha256-worklet'", "'sha256-bundle'"});
  const std::vector<std::string> expected = {"'sha256-worklet'", "'sha256-bundle'"};
  EXPECT_EQ(assets.scriptHashes("/index.html"), expected);
  EXPECT_EQ(assets.scriptHashes("/other.html"), expected);
}

TEST(StoredAssets, IteratesEveryEntryWithItsStoredBytes) {
  TestTable table;
  table.addFile("/index.html", kPage).addFile("/a.js", "let a;");
  const StoredAssets assets = table.assets();
  std::vector<std::string> keys;
  assets.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
    keys.emplace_back(key);
    // compress uses fixed settings, so recompressing the decoded file reproduces the stored bytes
    // that addFile made.
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), compress(*assets.get(key)));
  });
  // Iteration follows the order the files were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/a.js"}));
}

}  // namespace
}  // namespace tolvany::assets
