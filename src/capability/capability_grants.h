#pragma once

// What a page may ask of the host through the script bridge, in resolved form: tables of
// allowed and denied commands with the windows, web views and origins they hold for, and the
// scope values that commands working within a scope take. Built once with the application
// definition (on the definition thread), read-only afterwards, so any thread may read it.

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvany::capability {

// Where a request comes from: a page served from the page origin (local), or any other page,
// known by its address (remote).
struct RequestOrigin {
  bool local = false;
  std::string address;  // remote only

  static RequestOrigin localPage() { return {true, {}}; }
  static RequestOrigin remotePage(std::string address) { return {false, std::move(address)}; }
};

// One grant of a command.
struct GrantEntry {
  // None: local pages only. Otherwise remote pages whose address matches this glob pattern.
  std::optional<std::string> remoteAddressPattern;
  std::vector<std::string> windowPatterns;   // glob patterns for the requesting window's label
  std::vector<std::string> webviewPatterns;  // glob patterns for the requesting web view's label
  std::optional<std::size_t> commandScope;   // handle into CapabilityGrants::commandScopes
};

// Scope values: what a scoped command may act on. Their shape belongs to the command's family
// (the link opener's are objects with an address pattern).
struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;

  bool operator==(const ScopeLists&) const = default;
};

// Keyed by the qualified command name, "<family>|<command>" (see qualifiedName).
using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct CapabilityGrants {
  CommandTable allowed;
  CommandTable denied;
  std::map<std::size_t, ScopeLists> commandScopes;
  std::map<std::string, ScopeLists, std::less<>> familyScopes;  // by service family
};

// "<family>|<command>", the key of the command tables and the name refusals give.
std::string qualifiedName(std::string_view family, std::string_view command);

// One request as the access check sees it.
struct AccessRequest {
  // The service family; none for a command of the application itself.
  std::optional<std::string_view> family;
  std::string_view command;
  std::string_view windowLabel;
  std::string_view webviewLabel;
  RequestOrigin origin;
};

// The request may run: the scope values it runs within (its entries' command scopes and its
// family's scope, merged; both lists empty for an unscoped command).
struct Granted {
  ScopeLists scope;
};

// The request may not run; `message` names the command.
struct Refused {
  std::string message;
};

using AccessResult = std::variant<Granted, Refused>;

// The access check applied to every bridge request before anything runs: a denied entry whose
// context fits the origin refuses; otherwise the allowed entries whose context fits the origin
// and whose window or web-view pattern fits the labels grant, and none refuses. A command of
// the application itself from a local page passes without tables (no application command is
// defined in them); from any other page it is refused. Pure; any thread.
AccessResult checkAccess(const CapabilityGrants& grants, const AccessRequest& request);

// The grant the host's one window gets: every command of the granted families for the window
// "main" on local pages, nothing denied, and the link opener's address scope.
CapabilityGrants mainWindowCapability();

}  // namespace tolvany::capability
