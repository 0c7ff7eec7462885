/*
 * Checks the access rules from two sides. The first is the grant set mainWindowCapability builds
 * for the host's one window, compared with the command lists of serviceFamilies. The second is a
 * hand-built grant set that exercises denied entries, remote contexts and command scopes. Both
 * parameterised suites feed rows of request fields to checkAccess and check the variant it
 * returns: a refusal by its exact message, a grant by its merged scope lists.
 */
#include "capability/capability_grants.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capability/service_families.h"
#include "support/test_names.h"

namespace tolvany::capability {
namespace {

// Built on the first call and shared by every test below; a function-local static is initialised
// once, even when tests run on several threads.
const CapabilityGrants& mainGrants() {
  static const CapabilityGrants grants = mainWindowCapability();
  return grants;
}

TEST(MainWindowCapability, GrantsEachOfTheNinetyFourCommandsOnceForLocalPagesOfMain) {
  const CapabilityGrants& grants = mainGrants();
  // 94 is the sum of the per-family counts checked in the next test. The keys are qualified, so
  // "new", granted in images, menus and the notification area, gives three keys, not one.
  EXPECT_EQ(grants.allowed.size(), 94u);
  for (const auto& [name, entries] : grants.allowed) {
    // ASSERT ends the test before front() could read an empty list.
    ASSERT_EQ(entries.size(), 1u) << name;
    const GrantEntry& entry = entries.front();
    EXPECT_EQ(entry.remoteAddressPattern, std::nullopt) << name;
    EXPECT_EQ(entry.windowPatterns, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entry.webviewPatterns.empty()) << name;
    EXPECT_EQ(entry.commandScope, std::nullopt) << name;
  }
  EXPECT_TRUE(grants.denied.empty());
  // The opener's address scope is kept per family (see the next test), so no entry carries a
  // command-scope handle.
  EXPECT_TRUE(grants.commandScopes.empty());
}

TEST(MainWindowCapability, GrantsEachFamilyItsNumberOfCommands) {
  const std::map<std::string_view, std::size_t> expected = {
      {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}, {"opener", 2}};
  std::map<std::string_view, std::size_t> counted;
  for (const ServiceFamily& family : serviceFamilies()) {
    counted[family.name] = family.granted.size();
    // A name repeated within a family would fold into one table key and leave fewer than 94; the
    // set finds it family by family.
    const std::set<std::string_view> distinct(family.granted.begin(), family.granted.end());
    EXPECT_EQ(distinct.size(), family.granted.size()) << family.name << " names a command twice";
  }
  EXPECT_EQ(counted, expected);
}

TEST(MainWindowCapability, ScopesTheOpenerToFourAddressPatternsInOrder) {
  const CapabilityGrants& grants = mainGrants();
  ASSERT_EQ(grants.familyScopes.size(), 1u);
  // at() throws when "opener" is missing, which fails the test instead of reading a default.
  const ScopeLists& opener = grants.familyScopes.at("opener");
  const std::vector<nlohmann::json> allow = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // Compared as ordered vectors, so the four patterns must come in this order.
  EXPECT_EQ(opener.allow, allow);
  EXPECT_TRUE(opener.deny.empty());
}

TEST(MainWindowCapability, LetsWindowMainOnALocalPageRunEveryGrantedCommand) {
  for (const ServiceFamily& family : serviceFamilies()) {
    for (std::string_view command : family.granted) {
      // The web-view label is "main" too, but the grant's web-view list is empty, so only the
      // window pattern decides.
      AccessRequest request{family.name, command, "main", "main", RequestOrigin::localPage()};
      EXPECT_TRUE(std::holds_alternative<Granted>(checkAccess(mainGrants(), request)))
          << family.name << "|" << command;
    }
  }
}

struct AccessCase {
  const char* description;
  std::optional<std::string_view> family;
  std::string_view command;
  std::string_view window;
  std::string_view webview;
  RequestOrigin origin;
  // The exact refusal text: "<family>|<command>" for a family command, the bare command for an
  // application command.
  std::optional<std::string> refusal;  // none: granted
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter, so a failing
// row shows its description.
void PrintTo(const AccessCase& row, std::ostream* os) { *os << row.description; }

class MainWindowAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(MainWindowAccess, GrantsOrRefusesNamingTheCommand) {
  const AccessCase& row = GetParam();
  const AccessResult result =
      checkAccess(mainGrants(), {row.family, row.command, row.window, row.webview, row.origin});
  if (!row.refusal) {
    EXPECT_TRUE(std::holds_alternative<Granted>(result));
    return;
  }
  ASSERT_TRUE(std::holds_alternative<Refused>(result));
  // Reached only after the ASSERT, so std::get cannot throw here.
  EXPECT_EQ(std::get<Refused>(result).message, *row.refusal);
}

// Shared by the rows of both suites below.
const RequestOrigin kLocal = RequestOrigin::localPage();

// "main2" and "Main" are refused because window patterns must match the whole label,
// case-sensitively. A remote page is refused whatever its address contains, because no entry of
// the main grant has a remote pattern. "shell" and window set_size, set_title and close are
// refused because no entry names them.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowAccess,
    ::testing::Values(
        AccessCase{"window main on the page origin", "opener", "open_url", "main", "main", kLocal,
                   std::nullopt},
        AccessCase{"a web view of another label inside window main", "opener", "open_url", "main",
                   "side", kLocal, std::nullopt},
        AccessCase{"another origin in the same window", "opener", "open_url", "main", "main",
                   RequestOrigin::remotePage("https://example.com"),
                   "command opener|open_url is not allowed"},
        AccessCase{"a remote page that names the page origin as a path", "window", "title", "main",
                   "main",
                   RequestOrigin::remotePage("http://evil.example/http://tolvany.localhost"),
                   "command window|title is not allowed"},
        AccessCase{"another window label", "opener", "open_url", "other", "main", kLocal,
                   "command opener|open_url is not allowed"},
        AccessCase{"a label that only starts like main", "opener", "open_url", "main2", "main2",
                   kLocal, "command opener|open_url is not allowed"},
        AccessCase{"the window label in another case", "opener", "open_url", "Main", "Main", kLocal,
                   "command opener|open_url is not allowed"},
        AccessCase{"resizing the window", "window", "set_size", "main", "main", kLocal,
                   "command window|set_size is not allowed"},
        AccessCase{"retitling the window", "window", "set_title", "main", "main", kLocal,
                   "command window|set_title is not allowed"},
        AccessCase{"closing the window", "window", "close", "main", "main", kLocal,
                   "command window|close is not allowed"},
        AccessCase{"opening a file path", "opener", "open_path", "main", "main", kLocal,
                   "command opener|open_path is not allowed"},
        AccessCase{"a family that does not exist", "shell", "execute", "main", "main", kLocal,
                   "command shell|execute is not allowed"},
        AccessCase{"a granted notification-area command", "tray", "new", "main", "main", kLocal,
                   std::nullopt},
        AccessCase{"an application command from a local page", std::nullopt, "greet", "main",
                   "main", kLocal, std::nullopt},
        AccessCase{"an application command from another origin", std::nullopt, "greet", "main",
                   "main", RequestOrigin::remotePage("https://example.com"),
                   "command greet is not allowed"}),
    testing::NameByDescription());

// A grant set of its own for the rules the main window's grant does not exercise: denied
// entries, remote contexts and command scopes.
CapabilityGrants mixedGrants() {
  // In fs|read the first entry holds for local pages in window main with scope 1. The second holds
  // for remote pages under subdomains of example.com in windows "win-*", with scope 2. The third
  // holds for local pages in web view "panel", with no command scope.
  CapabilityGrants grants;
  grants.allowed["fs|read"] = {
      GrantEntry{.remoteAddressPattern = std::nullopt,
                 .windowPatterns = {"main"},
                 .webviewPatterns = {},
                 .commandScope = 1},
      GrantEntry{.remoteAddressPattern = "https://*.example.com/*",
                 .windowPatterns = {"win-*"},
                 .webviewPatterns = {},
                 .commandScope = 2},
      GrantEntry{.remoteAddressPattern = std::nullopt,
                 .windowPatterns = {},
                 .webviewPatterns = {"panel"},
                 .commandScope = std::nullopt},
  };
  grants.allowed["fs|write"] = {
      GrantEntry{.remoteAddressPattern = std::nullopt,
                 .windowPatterns = {"*"},
                 .webviewPatterns = {},
                 .commandScope = std::nullopt},
      GrantEntry{.remoteAddressPattern = "https://*",
                 .windowPatterns = {"*"},
                 .webviewPatterns = {},
                 .commandScope = std::nullopt},
  };
  // Copied before any denied entry is set, so write and delete share these two allowed entries and
  // differ only in their denied entry: a local one for write, a remote one for delete.
  grants.allowed["fs|delete"] = grants.allowed["fs|write"];
  // Its label lists are empty, yet it refuses a local page in window main: a denied entry is
  // judged by its origin context alone.
  grants.denied["fs|write"] = {GrantEntry{.remoteAddressPattern = std::nullopt,
                                          .windowPatterns = {},
                                          .webviewPatterns = {},
                                          .commandScope = std::nullopt}};
  grants.denied["fs|delete"] = {GrantEntry{.remoteAddressPattern = "https://*",
                                           .windowPatterns = {},
                                           .webviewPatterns = {},
                                           .commandScope = std::nullopt}};
  // Allow list first, deny list second; handles 1 and 2 are the ones the fs|read entries name.
  grants.commandScopes[1] = {{"local-only"}, {"local-secret"}};
  grants.commandScopes[2] = {{"remote-only"}, {}};
  // Added after any command scope in every grant of an fs command, unscoped ones included.
  grants.familyScopes["fs"] = {{"family"}, {"family-secret"}};
  return grants;
}

struct RuleCase {
  const char* description;
  std::string_view command;
  std::string_view window;
  std::string_view webview;
  RequestOrigin origin;
  // Compared with the defaulted ==, so the order within each merged list counts.
  std::optional<ScopeLists> scope;  // none: refused
};

void PrintTo(const RuleCase& row, std::ostream* os) { *os << row.description; }

class AccessRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AccessRules, RetainOnlyTheEntriesThatFitAndTakeTheirScopes) {
  const RuleCase& row = GetParam();
  const AccessResult result =
      checkAccess(mixedGrants(), {"fs", row.command, row.window, row.webview, row.origin});
  // Every fs row is refused with the same wording, built from its command.
  if (!row.scope) {
    ASSERT_TRUE(std::holds_alternative<Refused>(result));
    EXPECT_EQ(std::get<Refused>(result).message,
              "command fs|" + std::string(row.command) + " is not allowed");
    return;
  }
  ASSERT_TRUE(std::holds_alternative<Granted>(result));
  EXPECT_EQ(std::get<Granted>(result).scope, *row.scope);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessRules,
    ::testing::Values(
        RuleCase{"a local entry takes its command scope, then the family's", "read", "main", "x",
                 kLocal, ScopeLists{{"local-only", "family"}, {"local-secret", "family-secret"}}},
        RuleCase{"a remote entry fits a remote page whose address matches", "read", "win-2", "x",
                 RequestOrigin::remotePage("https://docs.example.com/page"),
                 ScopeLists{{"remote-only", "family"}, {"family-secret"}}},
        RuleCase{"a remote entry does not fit another address", "read", "win-2", "x",
                 RequestOrigin::remotePage("https://example.org/page"), std::nullopt},
        RuleCase{"a remote entry does not fit a local page", "read", "win-2", "x", kLocal,
                 std::nullopt},
        RuleCase{"a web-view pattern alone admits", "read", "other", "panel", kLocal,
                 ScopeLists{{"family"}, {"family-secret"}}},
        RuleCase{"a denied local entry refuses a local page before any allow", "write", "main",
                 "main", kLocal, std::nullopt},
        RuleCase{"a denied local entry leaves remote pages to the allowed table", "write", "main",
                 "main", RequestOrigin::remotePage("https://a.example.com/"),
                 ScopeLists{{"family"}, {"family-secret"}}},
        RuleCase{"a denied remote entry refuses a matching remote page", "delete", "main", "main",
                 RequestOrigin::remotePage("https://a.example.com/"), std::nullopt},
        RuleCase{"a denied remote entry does not refuse a local page", "delete", "any", "any",
                 kLocal, ScopeLists{{"family"}, {"family-secret"}}}),
    testing::NameByDescription());

}  // namespace
}  // namespace tolvany::capability
