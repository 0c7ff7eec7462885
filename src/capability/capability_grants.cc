/*
 * Decides whether a page's request may run a command and, if it may, gathers the scope lists that
 * apply. Commands are looked up by "family|command" names. A deny entry whose context fits refuses
 * before any allow entry is read. An allow entry counts only when both its origin context and a
 * window or webview label fit. The granted scope is the retained entries' command scopes, in
 * order, followed by the family scope. mainWindowCapability allows each service family's granted
 * commands to local pages in the window labelled "main", and limits the opener family to four URL
 * schemes.
 */
#include "capability/capability_grants.h"

#include <algorithm>

#include "capability/glob.h"
#include "capability/service_families.h"

namespace tolvany::capability {
namespace {

constexpr std::string_view kMainWindow = "main";

bool contextFits(const GrantEntry& entry, const RequestOrigin& origin) {
  // An entry without an address pattern serves local origins only. An entry with a pattern serves
  // only remote origins whose address matches it.
  if (!entry.remoteAddressPattern) return origin.local;
  return !origin.local && globMatches(*entry.remoteAddressPattern, origin.address);
}

bool anyMatches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return globMatches(pattern, label); });
}

bool labelsFit(const GrantEntry& entry, const AccessRequest& request) {
  // Either list fitting is enough. Empty lists match nothing, so an entry with both lists empty
  // never fits.
  return anyMatches(entry.webviewPatterns, request.webviewLabel) ||
         anyMatches(entry.windowPatterns, request.windowLabel);
}

// Lists are concatenated, not merged, so duplicates stay and order follows the entries.
void append(ScopeLists& into, const ScopeLists& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

Refused notAllowed(std::string_view name) {
  return Refused{"command " + std::string(name) + " is not allowed"};
}

}  // namespace

// For example, ("fs", "read") gives "fs|read".
std::string qualifiedName(std::string_view family, std::string_view command) {
  std::string name(family);
  name.push_back('|');
  name.append(command);
  return name;
}

AccessResult checkAccess(const CapabilityGrants& grants, const AccessRequest& request) {
  if (!request.family) {
    // The tables hold no command of the application itself; local pages skip them.
    if (request.origin.local) return Granted{};
    return notAllowed(request.command);
  }
  const std::string name = qualifiedName(*request.family, request.command);

  if (auto denied = grants.denied.find(name); denied != grants.denied.end()) {
    for (const GrantEntry& entry : denied->second) {
      // Deny entries ignore labels: any fitting context refuses the command, even when an allow
      // entry would also fit.
      if (contextFits(entry, request.origin)) return notAllowed(name);
    }
  }

  auto allowed = grants.allowed.find(name);
  if (allowed == grants.allowed.end()) return notAllowed(name);
  Granted granted;
  bool retained = false;
  for (const GrantEntry& entry : allowed->second) {
    if (!contextFits(entry, request.origin) || !labelsFit(entry, request)) continue;
    retained = true;
    if (entry.commandScope) {
      if (auto scope = grants.commandScopes.find(*entry.commandScope);
          scope != grants.commandScopes.end()) {
        append(granted.scope, scope->second);
      }
    }
  }
  if (!retained) return notAllowed(name);
  // The family scope is added once, after all command scopes.
  if (auto family = grants.familyScopes.find(*request.family);
      family != grants.familyScopes.end()) {
    append(granted.scope, family->second);
  }
  return granted;
}

CapabilityGrants mainWindowCapability() {
  CapabilityGrants grants;
  for (const ServiceFamily& family : serviceFamilies()) {
    for (std::string_view command : family.granted) {
      // Assignment replaces any earlier value, so a command listed twice in one family keeps a
      // single entry.
      grants.allowed[qualifiedName(family.name, command)] = {GrantEntry{
          .remoteAddressPattern = std::nullopt,
          .windowPatterns = {std::string(kMainWindow)},
          .webviewPatterns = {},
          .commandScope = std::nullopt,
      }};
    }
  }
  // Opened addresses: mail, telephone and web addresses only, and never a named program.
  ScopeLists& opener = grants.familyScopes[std::string(kOpenerFamily)];
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    // Each pattern becomes one allow rule with a single "url" key; the opener's deny list stays
    // empty.
    opener.allow.push_back({{"url", pattern}});
  }
  return grants;
}

}  // namespace tolvany::capability
