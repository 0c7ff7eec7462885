#include "tools/asset_embedding.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace tolvany::tools {
namespace {

namespace fs = std::filesystem;

enum Role { kPage, kBundle, kStyleSheet, kWorklet, kRoleCount };

constexpr std::array<std::string_view, kRoleCount> kExpected = {
    "index.html", "assets/index-<hash>.js", "assets/index-<hash>.css",
    "assets/gate.worklet-<hash>.js"};

bool isBuildHash(std::string_view text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

// "<prefix><hash><suffix>" with an eight-character build hash.
bool isHashedName(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  if (name.size() < prefix.size() + suffix.size()) return false;
  return isBuildHash(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

std::optional<Role> roleOf(std::string_view relative) {
  if (relative == "index.html") return kPage;
  if (isHashedName(relative, "assets/index-", ".js")) return kBundle;
  if (isHashedName(relative, "assets/index-", ".css")) return kStyleSheet;
  if (isHashedName(relative, "assets/gate.worklet-", ".js")) return kWorklet;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "nothing" : text;
}

// A C++ string literal for text that may hold any bytes (octal escapes never run on).
std::string cppStringLiteral(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::string_view("/._-+=' ").find(c) != std::string_view::npos) {
      literal.push_back(c);
    } else {
      constexpr char kDigits[] = "01234567";
      literal += {'\\', kDigits[byte >> 6], kDigits[(byte >> 3) & 7], kDigits[byte & 7]};
    }
  }
  return literal + "\"";
}

}  // namespace

DistReadResult readDistFolder(const fs::path& dist) {
  DistReadResult result;
  std::error_code error;
  if (!fs::is_directory(dist, error)) {
    result.error = "no front-end build at " + dist.string() + " (build the front end first)";
    return result;
  }

  std::array<std::optional<DistFile>, kRoleCount> found;
  std::vector<std::string> unexpected;
  for (auto it = fs::recursive_directory_iterator(dist, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error)) continue;
    const std::string relative = it->path().lexically_relative(dist).generic_string();
    const std::optional<Role> role = roleOf(relative);
    if (!role || !it->is_regular_file(error) || found[*role]) {
      unexpected.push_back(relative);
      continue;
    }
    std::optional<std::vector<std::uint8_t>> bytes = readFile(it->path());
    if (!bytes) {
      result.error = "cannot read " + it->path().string();
      return result;
    }
    found[*role] = DistFile{"/" + relative, std::move(*bytes)};
  }
  if (error) {
    result.error = "cannot list " + dist.string() + ": " + error.message();
    return result;
  }

  std::vector<std::string> missing;
  for (int role = 0; role < kRoleCount; ++role) {
    if (!found[role]) missing.emplace_back(kExpected[role]);
  }
  if (!missing.empty() || !unexpected.empty()) {
    std::sort(unexpected.begin(), unexpected.end());
    result.error = dist.string() + " must hold exactly the four files " +
                   join(std::vector<std::string>(kExpected.begin(), kExpected.end())) +
                   "; missing: " + join(missing) + "; unexpected: " + join(unexpected);
    return result;
  }
  for (std::optional<DistFile>& file : found) result.files.push_back(std::move(*file));
  return result;
}

std::optional<std::vector<std::uint8_t>> compressBest(std::span<const std::uint8_t> plain) {
  // The smallest window that still reaches back over the whole file: every match stays
  // possible, and the decoder's ring buffer stays no larger than needed.
  int windowBits = BROTLI_MIN_WINDOW_BITS;
  while (windowBits < BROTLI_MAX_WINDOW_BITS &&
         (std::size_t{1} << windowBits) - 16 < plain.size()) {
    ++windowBits;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> stored(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, windowBits, BROTLI_MODE_GENERIC, plain.size(),
                             plain.data(), &size, stored.data())) {
    return std::nullopt;
  }
  stored.resize(size);
  return stored;
}

std::string scriptHash(std::span<const std::uint8_t> plain) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestSize = 0;
  EVP_Digest(plain.data(), plain.size(), digest.data(), &digestSize, EVP_sha256(), nullptr);
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digestSize));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length) + "'";
}

std::vector<std::string> scriptHashes(const std::vector<DistFile>& files) {
  return {scriptHash(files[kWorklet].bytes), scriptHash(files[kBundle].bytes)};
}

std::string generateTableSource(const std::vector<DistFile>& stored,
                                const std::vector<std::string>& hashes) {
  std::ostringstream out;
  out << "// Generated by embed_assets from the front-end build: the brotli streams of its files.\n"
         "// Do not edit.\n\n"
         "#include <cstdint>\n\n"
         "#include \"assets/stored_assets.h\"\n\n"
         "namespace tolvany::assets {\n"
         "namespace {\n\n";
  for (std::size_t i = 0; i < stored.size(); ++i) {
    out << "// " << stored[i].key << ", " << stored[i].bytes.size() << " bytes stored.\n"
        << "constexpr std::uint8_t kStored" << i << "[] = {";
    for (std::size_t j = 0; j < stored[i].bytes.size(); ++j) {
      out << (j % 24 == 0 ? "\n    " : "") << static_cast<int>(stored[i].bytes[j]) << ',';
    }
    out << "\n};\n\n";
  }
  out << "constexpr StoredEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < stored.size(); ++i) {
    out << "    {" << cppStringLiteral(stored[i].key) << ", kStored" << i << "},\n";
  }
  out << "};\n\n"
         "}  // namespace\n\n"
         "StoredAssets builtInStoredAssets() {\n"
         "  return StoredAssets(kEntries, {\n";
  for (const std::string& hash : hashes) out << "      " << cppStringLiteral(hash) << ",\n";
  out << "  });\n"
         "}\n\n"
         "}  // namespace tolvany::assets\n";
  return out.str();
}

}  // namespace tolvany::tools
