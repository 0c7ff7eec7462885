#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Build-time work of `embed_assets`: reading the front-end build, compressing its files and
// writing them out as the C++ source of the stored-assets table.
namespace tolvany::tools {

// One file of the front-end build under its table key ("/index.html", "/assets/...").
struct DistFile {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

struct DistReadResult {
  // In table order: the page, the script bundle, the style sheet, the worklet script.
  std::vector<DistFile> files;
  std::string error;  // empty on success; else what is wrong with the folder
};

// Reads the front-end build. It must hold exactly "index.html", "assets/index-<hash>.js",
// "assets/index-<hash>.css" and "assets/gate.worklet-<hash>.js" (eight-character build hashes),
// and nothing else.
DistReadResult readDistFolder(const std::filesystem::path& dist);

// One complete brotli stream at the best quality, with a window large enough for the whole
// input. None only if the encoder fails.
std::optional<std::vector<std::uint8_t>> compressBest(std::span<const std::uint8_t> plain);

// A content-security-policy source expression for a script: "'sha256-" followed by the
// standard Base64 of the SHA-256 of its bytes, followed by "'".
std::string scriptHash(std::span<const std::uint8_t> plain);

// The script hashes of a build read by readDistFolder: the worklet script first, then the
// bundle.
std::vector<std::string> scriptHashes(const std::vector<DistFile>& files);

// The C++ source that defines `tolvany::assets::builtInStoredAssets()` over `stored` (key and
// brotli stream of each file, in table order) and `hashes`.
std::string generateTableSource(const std::vector<DistFile>& stored,
                                const std::vector<std::string>& hashes);

}  // namespace tolvany::tools
