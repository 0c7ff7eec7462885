// Fuzzes the link opener's scope test. The input, split at its first NUL, is an address and a
// program name (no NUL: no program). The granted scope admits exactly the addresses that begin
// with "mailto:", "tel:", "http://" or "https://" when no program is named. The same two parts
// as a glob pattern and a text are matched against the C library's fnmatch with the same rules.

#include <fnmatch.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capability/glob.h"
#include "opener/opener_scope.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool admittedByDefinition(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kPrefixes) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

// fnmatch also knows named classes ("[:alpha:]"), equivalence classes and collating symbols
// inside brackets, which the host's matcher does not: those patterns are left out. So are
// patterns whose unclosed "[" ends in "-": glibc then matches nothing ("[a-" refuses even
// "[a-"), where an unclosed "[" stands for itself everywhere else, as in the host's matcher.
bool comparableWithFnmatch(std::string_view pattern, std::string_view text) {
  if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return false;
  }
  for (std::string_view special : {"[:", "[=", "[."}) {
    if (pattern.find(special) != std::string_view::npos) return false;
  }
  return !(pattern.ends_with('-') && pattern.find('[') != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tolvany::capability::ScopeLists scope =
      tolvany::capability::mainWindowCapability().familyScopes.at("opener");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view first = input.substr(0, cut);
  const std::optional<std::string_view> second =
      cut == std::string_view::npos ? std::nullopt : std::optional(input.substr(cut + 1));

  tolvany::opener::OpenRequest request{std::string(first), std::nullopt};
  if (second) request.program = std::string(*second);
  check(tolvany::opener::scopeAdmits(scope, request) ==
        (!request.program && admittedByDefinition(first)));

  if (second && comparableWithFnmatch(first, *second)) {
    const std::string pattern(first);
    const std::string text(*second);
    check(tolvany::capability::globMatches(pattern, text) ==
          (::fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0));
  }

  // The request's own decoding takes any text.
  (void)tolvany::opener::parseOpenRequest(input);
  return 0;
}
