/*
 * Tests the opener's scope against the main window's grant and against a hand-made scope, and
 * tests how open requests are decoded. The granted-scope rows cover the four admitted schemes and
 * lookalikes that must fail: other schemes, the wrong case, missing slashes, leading text or
 * whitespace, and any named program. The request rows check which argument shapes decode and that
 * every other shape gives none.
 */
#include "opener/opener_scope.h"

#include <gtest/gtest.h>

#include "support/test_names.h"

namespace tolvany::opener {
namespace {

// Built once on first use and shared by every row; `at` throws if the grant has no opener scope.
const capability::ScopeLists& grantedScope() {
  static const capability::ScopeLists scope =
      capability::mainWindowCapability().familyScopes.at("opener");
  return scope;
}

struct ScopeCase {
  const char* description;
  std::string url;
  std::optional<std::string> program;
  bool admitted;
};

void PrintTo(const ScopeCase& row, std::ostream* os) { *os << row.description; }

class GrantedScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(GrantedScope, AdmitsOnlyWebMailAndTelephoneAddressesWithoutAProgram) {
  const ScopeCase& row = GetParam();
  EXPECT_EQ(scopeAdmits(grantedScope(), {row.url, row.program}), row.admitted) << row.url;
}

// Matching is case-sensitive and covers the whole address from its first character. So only a
// lower-case scheme is admitted, even though a host in capitals passes, and one leading space or
// line break is enough to refuse.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrantedScope,
    ::testing::Values(
        ScopeCase{"an https address", "https://example.com/a?b#c", std::nullopt, true},
        ScopeCase{"an http address", "http://example.com/", std::nullopt, true},
        ScopeCase{"a mail address", "mailto:someone@example.com?subject=hi", std::nullopt, true},
        ScopeCase{"a telephone number", "tel:+1-555-0100", std::nullopt, true},
        ScopeCase{"an upper-case scheme as URL parsing gives it", "https://EXAMPLE.com/",
                  std::nullopt, true},
        ScopeCase{"separators of both kinds after the scheme", "https://a/..\\..\\b", std::nullopt,
                  true},
        ScopeCase{"a script address", "javascript:alert(1)", std::nullopt, false},
        ScopeCase{"a script address hidden in a web scheme's place", "javascript://%0Aalert(1)",
                  std::nullopt, false},
        ScopeCase{"a file address", "file:///etc/passwd", std::nullopt, false},
        ScopeCase{"a data address", "data:text/html,<script>alert(1)</script>", std::nullopt,
                  false},
        ScopeCase{"an ftp address", "ftp://example.com/file", std::nullopt, false},
        ScopeCase{"http without the two slashes", "http:example.com", std::nullopt, false},
        ScopeCase{"http with one slash", "http:/example.com", std::nullopt, false},
        ScopeCase{"an upper-case scheme that skipped URL parsing", "HTTPS://example.com/",
                  std::nullopt, false},
        ScopeCase{"a mixed-case mail scheme", "MailTo:someone@example.com", std::nullopt, false},
        ScopeCase{"text that looks like a command-line option", "--help", std::nullopt, false},
        ScopeCase{"an option followed by an address", "-e https://example.com", std::nullopt,
                  false},
        ScopeCase{"a leading space", " https://example.com", std::nullopt, false},
        ScopeCase{"a leading line break", "\nhttps://example.com", std::nullopt, false},
        ScopeCase{"nothing", "", std::nullopt, false},
        ScopeCase{"a request that names a program", "https://example.com/", std::string("firefox"),
                  false},
        ScopeCase{"a request that names an empty program", "mailto:a@example.com", std::string(),
                  false}),
    testing::NameByDescription());

TEST(OpenerScope, RefusesWhatADenyValueMatchesBeforeAnyAllowValue) {
  // The allow values admit any https address, with or without firefox. The deny values name the
  // blocked host in the same two ways, plus a plain string, which matches nothing.
  const capability::ScopeLists scope{
      {{{"url", "https://*"}}, {{"url", "https://*"}, {"program", "firefox"}}},
      {{{"url", "https://blocked.example/*"}},
       {{"url", "https://blocked.example/*"}, {"program", "firefox"}},
       nlohmann::json("not a value")}};
  EXPECT_TRUE(scopeAdmits(scope, {"https://fine.example/", std::nullopt}));
  EXPECT_FALSE(scopeAdmits(scope, {"https://blocked.example/x", std::nullopt}));
  // Refused even though an allow value names firefox, because the deny value with firefox matches
  // first.
  EXPECT_FALSE(scopeAdmits(scope, {"https://blocked.example/x", "firefox"}));
  // A value with a program admits exactly that program.
  EXPECT_TRUE(scopeAdmits(scope, {"https://fine.example/", "firefox"}));
  // No allow value names chromium, and the values without a program admit only requests that name
  // none.
  EXPECT_FALSE(scopeAdmits(scope, {"https://fine.example/", "chromium"}));
}

struct RequestCase {
  const char* description;
  std::string arguments;
  std::optional<OpenRequest> expected;
};

void PrintTo(const RequestCase& row, std::ostream* os) { *os << row.description; }

class OpenRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(OpenRequests, DecodeOnlyAnAddressWithAnOptionalProgram) {
  EXPECT_EQ(parseOpenRequest(GetParam().arguments), GetParam().expected);
}

// A null program decodes as none. A program or address of any other non-text type, a bare string
// and text that is not JSON all give no request.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRequests,
    ::testing::Values(
        RequestCase{"an address", R"({"url":"https://a.example/"})",
                    OpenRequest{"https://a.example/", std::nullopt}},
        RequestCase{"an address and a program", R"({"url":"https://a.example/","program":"x"})",
                    OpenRequest{"https://a.example/", "x"}},
        RequestCase{"a null program", R"({"url":"https://a.example/","program":null})",
                    OpenRequest{"https://a.example/", std::nullopt}},
        RequestCase{"a program that is not text", R"({"url":"https://a.example/","program":1})",
                    std::nullopt},
        RequestCase{"an address that is not text", R"({"url":{"href":"https://a.example/"}})",
                    std::nullopt},
        RequestCase{"the address alone, not in an object", R"("https://a.example/")", std::nullopt},
        RequestCase{"no arguments", "null", std::nullopt},
        RequestCase{"not JSON", "{url:", std::nullopt}),
    testing::NameByDescription());

}  // namespace
}  // namespace tolvany::opener
