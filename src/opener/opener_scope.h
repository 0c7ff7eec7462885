#pragma once

// Which addresses the link opener may open: the scope values of its grant, tested against one
// open request.

#include <optional>
#include <string>
#include <string_view>

#include "capability/capability_grants.h"

namespace tolvany::opener {

// A request to open an address, optionally with a named program.
struct OpenRequest {
  std::string url;
  std::optional<std::string> program;

  bool operator==(const OpenRequest&) const = default;
};

// The request in a call's JSON arguments, {"url": text, "program"?: text}; none for anything
// else. Pure; never throws for bad input.
std::optional<OpenRequest> parseOpenRequest(std::string_view arguments);

// Whether `scope` admits `request`: refused when a deny value matches, else admitted when an
// allow value matches. A value {"url": glob pattern, "program"?: name} matches when its
// pattern matches the whole address (capability/glob.h) and its program is the request's; a
// value without a program matches only requests that name none. Values of any other shape
// match nothing. Pure; any thread.
bool scopeAdmits(const capability::ScopeLists& scope, const OpenRequest& request);

}  // namespace tolvany::opener
