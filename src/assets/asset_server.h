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

}  // namespace tolvany::assets
