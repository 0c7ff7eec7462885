/*
 * Tests the link opener at two levels. The parameterized suite calls LinkOpener::handle directly,
 * with an Invocation that carries the main window's opener scope and a RecordingServices that logs
 * each address and finishes it at once. Each row then checks what was opened and how the page's
 * request was settled. The second test builds a whole application on a FakeBackend whose scripted
 * steps send bridge calls, so a call must pass the key check, the access check and the opener's
 * scope before anything opens.
 */
#include "opener/link_opener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "support/fake_backend.h"
#include "support/test_assets.h"
#include "support/test_names.h"

namespace tolvany::opener {
namespace {

// Records the addresses it is asked to open and finishes each with `outcome`.
class RecordingServices final : public shell::Services {
 public:
  // Calls done before returning, so the request is already settled when handle returns and the
  // test can check `settled` right away.
  void openAddress(std::string address,
                   std::function<void(std::optional<shell::Error>)> done) override {
    opened.push_back(std::move(address));
    done(outcome);
  }
  std::vector<std::string> opened;
  // When left empty, every open succeeds; a row's launch error makes the page's request reject
  // with that error's description.
  std::optional<shell::Error> outcome;
};

// Filled by the settle callback of invocationOf; failure holds the rejection text and stays empty
// when the request resolved.
struct Settled {
  bool called = false;
  std::optional<std::string> failure;
};

// Builds a call from window and web view "main" on the local page origin, with the opener scope
// that mainWindowCapability grants. The settle callback holds `settled` by reference, so `settled`
// must outlive every use of the invocation.
shell::Invocation invocationOf(std::string operation, std::string arguments, Settled& settled) {
  return {"main",
          "main",
          "http://tolvany.localhost",
          std::move(operation),
          std::move(arguments),
          capability::mainWindowCapability().familyScopes.at("opener"),
          [&settled](std::optional<shell::Error> failure) {
            // A second settlement fails the test here rather than silently overwriting the first
            // outcome.
            EXPECT_FALSE(settled.called) << "the request was settled twice";
            settled.called = true;
            if (failure) settled.failure = failure->description;
          }};
}

struct HandleCase {
  const char* description;
  std::string operation;
  std::string arguments;
  std::optional<shell::Error> launch;  // how opening ends, when it starts
  std::vector<std::string> opened;     // addresses handed to the system's handler
  std::optional<std::string> failure;  // the page's rejection text
};

void PrintTo(const HandleCase& row, std::ostream* os) { *os << row.description; }

class LinkOpenerOperation : public ::testing::TestWithParam<HandleCase> {};

TEST_P(LinkOpenerOperation, OpensOnlyWhatTheScopeAdmitsAndSettlesTheRequestOnce) {
  const HandleCase& row = GetParam();
  RecordingServices services;
  services.outcome = row.launch;
  Settled settled;
  LinkOpener opener;
  opener.handle(invocationOf(row.operation, row.arguments, settled), services);
  EXPECT_EQ(services.opened, row.opened);
  // Every row must settle the request, whether it opens or is refused; the callback makes sure it
  // happens only once.
  EXPECT_TRUE(settled.called);
  EXPECT_EQ(settled.failure, row.failure);
}

// In the refused rows nothing reaches Services::openAddress. A request that names a program is
// refused because the granted values carry none, and the refusal text then names both the address
// and the program.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOpenerOperation,
    ::testing::Values(HandleCase{"an admitted address opens",
                                 "open_url",
                                 R"({"url":"https://a.example/x"})",
                                 std::nullopt,
                                 {"https://a.example/x"},
                                 std::nullopt},
                      HandleCase{"a failed launch rejects with its error",
                                 "open_url",
                                 R"({"url":"mailto:a@example.com"})",
                                 shell::Error{"xdg-open: exit status 3"},
                                 {"mailto:a@example.com"},
                                 "xdg-open: exit status 3"},
                      HandleCase{"a refused address is named and nothing opens",
                                 "open_url",
                                 R"({"url":"file:///etc/passwd"})",
                                 std::nullopt,
                                 {},
                                 "not allowed to open file:///etc/passwd"},
                      HandleCase{"a named program is refused",
                                 "open_url",
                                 R"({"url":"https://a.example/","program":"sh"})",
                                 std::nullopt,
                                 {},
                                 "not allowed to open https://a.example/ with sh"},
                      HandleCase{"arguments of another shape",
                                 "open_url",
                                 R"("https://a.example/")",
                                 std::nullopt,
                                 {},
                                 R"(open_url takes {"url": text}, not "https://a.example/")"},
                      HandleCase{"opening a file path is not an operation of this host",
                                 "open_path",
                                 R"({"path":"/etc"})",
                                 std::nullopt,
                                 {},
                                 "opener has no command open_path"},
                      HandleCase{"revealing a file is not an operation of this host",
                                 "reveal_item_in_dir",
                                 R"({"path":"/etc"})",
                                 std::nullopt,
                                 {},
                                 "opener has no command reveal_item_in_dir"}),
    testing::NameByDescription());

// Of the three opener calls, the first comes from the local page with an admitted address and
// opens. The second comes from another origin and is refused by the access check before the plugin
// runs. The third comes from the local page, but the opener's scope refuses its ftp address.
TEST(LinkOpener, OpensAnAdmittedClickThroughTheBridgeAndTheAccessCheck) {
  auto builder = shell::Builder::withInvokeKey("0123456789abcdefghij");
  builder.addPlugin(std::make_unique<LinkOpener>());
  app::ApplicationDefinition definition;
  definition.identity.identifier = "com.tolvany.app";
  definition.windows.push_back(app::WindowDefinition{});
  definition.assets = std::make_unique<testing::TestAssets>(
      std::map<std::string, std::string, std::less<>>{{"/index.html", "<p>page</p>"}});
  definition.capabilityGrants = capability::mainWindowCapability();

  std::vector<std::pair<std::uint64_t, std::optional<std::string>>> answers;
  auto answer = [&](std::uint64_t id, std::optional<shell::Error> failure) {
    answers.emplace_back(id, failure ? std::optional(failure->description) : std::nullopt);
  };
  // Returns a scripted step that sends one payload carrying the builder's key, so every call
  // passes the key check and is judged only by its origin and address.
  auto call = [&](std::string origin, std::uint64_t id, std::string url) {
    return [=](shell::LoopHandler& handler, testing::FakeBackend&) {
      handler.onScriptCall({"main", "main", origin,
                            R"({"key":"0123456789abcdefghij","id":)" + std::to_string(id) +
                                R"(,"cmd":"plugin:opener|open_url","args":{"url":")" + url +
                                R"("}})",
                            answer});
    };
  };
  // Shared with the backend, which records what it is asked to do; the openAddress entries show
  // which calls reached the system's handler.
  auto notes = std::make_shared<std::vector<std::string>>();
  auto backend = std::make_unique<testing::FakeBackend>(
      testing::FakeBackendScript{
          .steps = {call("http://tolvany.localhost", 1, "https://a.example/"),
                    call("https://other.example", 2, "https://b.example/"),
                    call("http://tolvany.localhost", 3, "ftp://c.example/"),
                    [](shell::LoopHandler& handler, testing::FakeBackend&) {
                      // Closes the window after the three calls so the run can end.
                      handler.onWindowDestroyed("main");
                    }}},
      notes);
  auto built = shell::build(std::move(builder), std::move(definition), std::move(backend));
  ASSERT_TRUE(std::holds_alternative<shell::Application>(built));
  std::get<shell::Application>(built).runToExit({});

  // There is exactly one open, and it is the first call's address: neither refused call reaches
  // the backend.
  EXPECT_EQ(std::count(notes->begin(), notes->end(), "openAddress https://a.example/"), 1);
  EXPECT_EQ(std::count_if(notes->begin(), notes->end(),
                          [](const std::string& note) { return note.starts_with("openAddress"); }),
            1);
  using Answers = std::vector<std::pair<std::uint64_t, std::optional<std::string>>>;
  // Each call is answered once, in the order it was sent. The refusal texts tell a refusal by the
  // access check apart from one by the scope.
  EXPECT_EQ(answers, (Answers{{1, std::nullopt},
                              {2, "command opener|open_url is not allowed"},
                              {3, "not allowed to open ftp://c.example/"}}));
}

}  // namespace
}  // namespace tolvany::opener
