#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/assets.h"

namespace tolvany::assets {

// The page origin: fixed forever, since the page's local storage is keyed by it.
inline constexpr std::string_view kPageOrigin = "http://tolvany.localhost";

struct AssetAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::vector<std::uint8_t> body;
};

// Answers one request on the page origin from `assets`. Only the address is looked at.
// Stateless; safe to call from any thread at once. Never throws for bad input.
AssetAnswer answerRequest(const Assets& assets, std::string_view address);

namespace detail {

// The address cut before its first "?" or "#", with the page origin removed from the front;
// empty for an address that does not begin with the origin.
std::string_view pathOf(std::string_view address);

// Every "%" followed by two hexadecimal digits becomes that byte; the result is read as UTF-8
// with each invalid sequence replaced by U+FFFD (as the WHATWG UTF-8 decoder does).
std::string percentDecodeUtf8(std::string_view text);

// The requested name for a path: one trailing "/" removed, percent-decoded, "index.html" when
// empty, else without its one leading "/".
std::string requestedName(std::string_view path);

// The table key for a name: "/" followed by its segments joined with "/". Both "/" and "\"
// separate segments; empty and "." segments are dropped, ".." segments are kept as they are.
std::string lookupKey(std::string_view name);

}  // namespace detail

}  // namespace tolvany::assets
