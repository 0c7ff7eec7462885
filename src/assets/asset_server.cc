#include "assets/asset_server.h"

#include <optional>
#include <utility>

#include "assets/content_type.h"

namespace tolvany::assets {
namespace detail {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Copies valid UTF-8 sequences and replaces each maximal invalid subpart with U+FFFD, following
// the decoder of the WHATWG Encoding Standard.
std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t needed = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead <= 0x7F) {
      needed = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;  // no overlong forms
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;  // no overlong forms
      if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      text.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t length = 1;
    while (length <= needed && i + length < bytes.size()) {
      const auto next = static_cast<std::uint8_t>(bytes[i + length]);
      if (next < lower || next > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++length;
    }
    if (length == needed + 1) {
      text.append(bytes.substr(i, length));
    } else {
      // The bytes taken so far form one invalid subpart; the byte that broke it starts afresh.
      text.append(kReplacement);
    }
    i += length;
  }
  return text;
}

}  // namespace

std::string_view pathOf(std::string_view address) {
  const std::size_t cut = address.find_first_of("?#");
  if (cut != std::string_view::npos) address = address.substr(0, cut);
  if (!address.starts_with(kPageOrigin)) return {};
  return address.substr(kPageOrigin.size());
}

std::string percentDecodeUtf8(std::string_view text) {
  return replaceInvalidUtf8(percentDecode(text));
}

std::string requestedName(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = percentDecodeUtf8(path);
  if (name.empty()) return "index.html";
  if (name.front() == '/') name.erase(0, 1);
  return name;
}

std::string lookupKey(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 1);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key.push_back('/');
      key.append(segment);
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

}  // namespace detail

namespace {

constexpr std::string_view kOriginHeader = "Access-Control-Allow-Origin";
constexpr std::string_view kTypeHeader = "Content-Type";

// The first of the four lookups that finds a file which decodes.
std::optional<std::vector<std::uint8_t>> findFile(const Assets& assets, const std::string& name) {
  if (auto file = assets.get(detail::lookupKey(name))) return file;
  if (auto file = assets.get(detail::lookupKey(name + ".html"))) return file;
  if (auto file = assets.get(detail::lookupKey(name + "/index.html"))) return file;
  return assets.get("/index.html");
}

}  // namespace

AssetAnswer answerRequest(const Assets& assets, std::string_view address) {
  AssetAnswer answer;
  answer.headers.emplace_back(kOriginHeader, kPageOrigin);

  const std::string name = detail::requestedName(detail::pathOf(address));
  std::optional<std::vector<std::uint8_t>> file = findFile(assets, name);
  if (!file) {
    constexpr std::string_view kNotFound = "asset not found: ";
    answer.status = 500;
    answer.headers.emplace_back(kTypeHeader, "text/plain");
    answer.body.assign(kNotFound.begin(), kNotFound.end());
    answer.body.insert(answer.body.end(), name.begin(), name.end());
    return answer;
  }

  // The type follows the name that was asked for, not the key that was found. Pages are
  // served as stored: no content security policy is configured that would be inserted.
  answer.headers.emplace_back(kTypeHeader, detail::contentTypeFor(*file, name));
  answer.body = std::move(*file);
  return answer;
}

}  // namespace tolvany::assets
