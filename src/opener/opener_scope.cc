/*
 * Decodes an open request from a call's JSON arguments and tests it against a scope's deny and
 * allow values, matching addresses with the shared glob matcher.
 */
#include "opener/opener_scope.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "capability/glob.h"

namespace tolvany::opener {
namespace {

// The pointer points into `object`, so it stays valid only while `object` lives unchanged; a
// missing or non-text member gives null.
const std::string* stringMember(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

bool valueMatches(const nlohmann::json& value, const OpenRequest& request) {
  if (!value.is_object()) return false;
  const std::string* pattern = stringMember(value, "url");
  if (!pattern || !capability::globMatches(*pattern, request.url)) return false;
  // A value without "program" admits only requests that name none, and a value whose program is
  // not text admits nothing.
  if (!value.contains("program")) return !request.program;
  const std::string* program = stringMember(value, "program");
  return program && request.program == *program;
}

bool anyMatches(const std::vector<nlohmann::json>& values, const OpenRequest& request) {
  return std::any_of(values.begin(), values.end(),
                     [&](const nlohmann::json& value) { return valueMatches(value, request); });
}

}  // namespace

std::optional<OpenRequest> parseOpenRequest(std::string_view arguments) {
  const nlohmann::json parsed = nlohmann::json::parse(arguments, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const std::string* url = stringMember(parsed, "url");
  if (!url) return std::nullopt;
  OpenRequest request{*url, std::nullopt};
  // A null program counts as absent, so {"program": null} decodes the same as giving no program.
  if (auto program = parsed.find("program"); program != parsed.end() && !program->is_null()) {
    if (!program->is_string()) return std::nullopt;
    request.program = program->get<std::string>();
  }
  return request;
}

bool scopeAdmits(const capability::ScopeLists& scope, const OpenRequest& request) {
  // Deny is checked first: a request that matches both lists is refused.
  if (anyMatches(scope.deny, request)) return false;
  return anyMatches(scope.allow, request);
}

}  // namespace tolvany::opener
