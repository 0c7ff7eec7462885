/*
 * Tests the build-time steps of embed_assets against real folders: each test writes a front-end
 * build into a fresh temporary folder and checks readDistFolder's table order, the script hashes,
 * or the error text for a bad layout. The compression test decodes compressBest's stream with the
 * program's own StoredAssets.
 */
#include "tools/asset_embedding.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/stored_assets.h"

namespace tolvany::tools {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// The fixture files' contents; their hashes below were computed with `sha256sum | base64`.
const std::string kWorklet =
    "registerProcessor('gate', class extends AudioWorkletProcessor { process() { return true; } "
    "});\n";
// Two thousand copies of a 24-character line make a 48,000-byte bundle.
const std::string kBundle = repeated("console.log('tolvany');\n", 2000);
constexpr std::string_view kWorkletHash = "'sha256-Npe8HX4wM9ot6gyMPLiWF+z9nsISh4RzElcsOSr3V/I='";
constexpr std::string_view kBundleHash = "'sha256-Tv9ymPBPucvrfbKlnj5iUjKT5PWRdWb8xpjzX8TxgHY='";

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  // mkdtemp fills in the XXXXXX and creates the folder, so each fixture starts empty.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tolvany-embed-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

  // Parent folders are created first, so nested paths such as assets/... can be written.
  void write(const std::string& relative, std::string_view content) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

 private:
  fs::path path_;
};

void writeGoodBuild(const TempFolder& dist) {
  dist.write("index.html", "<!doctype html>\n<title>Tolvany</title>\n");
  // These hashes mix capitals, small letters, digits, '-' and '_', all of which isBuildHash
  // accepts, eight characters apiece.
  dist.write("assets/index-AbC_12-z.js", kBundle);
  dist.write("assets/index-Zz9-_xY0.css", "body { margin: 0; }\n");
  dist.write("assets/gate.worklet-Q1w2E3r4.js", kWorklet);
}

TEST(ReadDistFolder, ReadsTheFourFilesInTableOrder) {
  TempFolder dist;
  writeGoodBuild(dist);
  const DistReadResult build = readDistFolder(dist.path());
  // On an error the file list is empty, so the indexing below must not run.
  ASSERT_EQ(build.error, "");
  std::vector<std::string> keys;
  for (const DistFile& file : build.files) keys.push_back(file.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/assets/index-AbC_12-z.js",
                                            "/assets/index-Zz9-_xY0.css",
                                            "/assets/gate.worklet-Q1w2E3r4.js"}));
  EXPECT_EQ(build.files[1].bytes, bytesOf(kBundle));
}

TEST(ScriptHashes, AreTheWorkletsThenTheBundlesSha256InStandardBase64) {
  TempFolder dist;
  writeGoodBuild(dist);
  const DistReadResult build = readDistFolder(dist.path());
  ASSERT_EQ(build.error, "");
  // The worklet's hash comes first even though the bundle precedes it in table order.
  EXPECT_EQ(scriptHashes(build.files),
            (std::vector<std::string>{std::string(kWorkletHash), std::string(kBundleHash)}));
}

TEST(ScriptHash, MatchesSha256sumForKnownInputs) {
  // "abc" has "+" and "/" in its Base64: the standard alphabet, not the URL-safe one.
  EXPECT_EQ(scriptHash(bytesOf("")), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(scriptHash(bytesOf("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // 53 characters: 8 for "'sha256-", 44 Base64 characters for the 32-byte digest, 1 for the
  // closing quote.
  EXPECT_EQ(scriptHash(bytesOf(kBundle)).size(), 53u);
}

struct BadBuild {
  std::string name;
  std::vector<std::string> files;  // relative paths written into the folder
  std::string expected;            // part of the error message
};

// Lets GoogleTest print a failing row by its name instead of its raw bytes.
void PrintTo(const BadBuild& row, std::ostream* os) { *os << row.name; }

class ReadDistFolderRejects : public ::testing::TestWithParam<BadBuild> {};

TEST_P(ReadDistFolderRejects, AnythingButExactlyTheFourFiles) {
  TempFolder dist;
  for (const std::string& file : GetParam().files) dist.write(file, "x");
  const DistReadResult build = readDistFolder(dist.path());
  // On any error readDistFolder returns no files at all, not the ones it did find.
  EXPECT_TRUE(build.files.empty());
  EXPECT_NE(build.error.find(GetParam().expected), std::string::npos) << build.error;
}

const std::vector<std::string> kGood = {"index.html", "assets/index-AAAAAAAA.js",
                                        "assets/index-BBBBBBBB.css",
                                        "assets/gate.worklet-CCCCCCCC.js"};

// Appends the four good files after `files`, leaving out `without`; the empty default matches
// none.
std::vector<std::string> withGood(std::vector<std::string> files, std::string_view without = "") {
  for (const std::string& file : kGood) {
    if (file != without) files.push_back(file);
  }
  return files;
}

// Missing names appear in role order and an empty list prints as "nothing"; TwoBundles checks only
// a prefix because directory order decides which bundle is kept, and BundleOutsideAssets fails
// roleOf's assets/ prefix.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadDistFolderRejects,
    ::testing::Values(
        BadBuild{"Empty", {}, "missing: index.html, assets/index-<hash>.js"},
        BadBuild{"NoWorklet", withGood({}, "assets/gate.worklet-CCCCCCCC.js"),
                 "missing: assets/gate.worklet-<hash>.js; unexpected: nothing"},
        BadBuild{"Favicon", withGood({"favicon.ico"}), "unexpected: favicon.ico"},
        BadBuild{"SourceMap", withGood({"assets/index-AAAAAAAA.js.map"}),
                 "unexpected: assets/index-AAAAAAAA.js.map"},
        BadBuild{"TwoBundles", withGood({"assets/index-DDDDDDDD.js"}), "unexpected: assets/index-"},
        BadBuild{"ShortHash", withGood({"assets/index-ABC.css"}, "assets/index-BBBBBBBB.css"),
                 "missing: assets/index-<hash>.css; unexpected: assets/index-ABC.css"},
        BadBuild{"BundleOutsideAssets", withGood({"index-AAAAAAAA.js"}, "assets/index-AAAAAAAA.js"),
                 "unexpected: index-AAAAAAAA.js"},
        BadBuild{"NestedExtra", withGood({"assets/chunks/vendor-EEEEEEEE.js"}),
                 "unexpected: assets/chunks/vendor-EEEEEEEE.js"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadDistFolder, NamesAMissingFolder) {
  const DistReadResult build = readDistFolder("/nonexistent/tolvany/dist");
  EXPECT_NE(build.error.find("no front-end build at /nonexistent/tolvany/dist"), std::string::npos);
}

// What the tool stores must decode, through the program's own decoder, to the original bytes.
// Sizes run around the smallest window (1,008 bytes) and across many 4,096-byte buffers.
class CompressBest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CompressBest, StoresAStreamThatDecodesToTheOriginalBytes) {
  // Seeding with the size makes each row's noise the same on every run.
  std::mt19937 random(GetParam());
  std::vector<std::uint8_t> plain(GetParam());
  // Half text, half noise: both compressible runs and incompressible stretches.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // The 13-character phrase repeats through the first half; the second half is one pseudo-random
    // byte per position.
    plain[i] = i < plain.size() / 2 ? static_cast<std::uint8_t>("tolvany gate "[i % 13])
                                    : static_cast<std::uint8_t>(random());
  }
  const std::optional<std::vector<std::uint8_t>> stored = compressBest(plain);
  ASSERT_TRUE(stored);
  // A one-entry table with no script hashes, read through the same get() the program uses.
  const assets::StoredEntry entries[] = {{"/file", *stored}};
  const assets::StoredAssets table(entries, {});
  EXPECT_EQ(table.get("/file"), plain);
}

// With BROTLI_MIN_WINDOW_BITS at 10, compressBest's smallest window covers 2^10 - 16 = 1008 bytes,
// so 1008 stays at 10 bits and 1009 moves to 11; 0 and 1 cover the smallest inputs.
INSTANTIATE_TEST_SUITE_P(Sizes, CompressBest,
                         ::testing::Values(0, 1, 1008, 1009, 4096, 70'000, 900'000));

}  // namespace
}  // namespace tolvany::tools
