/*
 * Tests the shell's builder, `build` and the run loop against a FakeBackend, which plays a
 * scripted list of loop steps and records what it was asked in a shared list of notes. Each test
 * builds an application from a builder with the fixed key `kKey` and a one-file asset store, runs
 * it with `runToExit`, and checks the notes, the run events, the window specs the fake received,
 * or what reached a plug-in. The steps call the shell's LoopHandler the way the platform would,
 * with script calls and window ends. Most scripts end with `destroyWindow("main")`: once the last
 * known window is gone the shell requests exit 0, so `runToExit` returns.
 */
#include "shell/window_shell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "support/fake_backend.h"
#include "support/test_assets.h"
#include "support/test_names.h"

namespace tolvany::shell {
namespace {

using testing::FakeBackend;
using testing::FakeBackendScript;
using testing::TestAssets;

// Twenty characters, the length of a drawn key; `keyedCall` and the bridge rows spell out the same
// text, so the two must change together.
constexpr char kKey[] = "0123456789abcdefghij";

// A plug-in that records every invocation it is handed and, when given a log, an "init <tag>" line
// per initialisation; the tag tells apart plug-ins that share a name, and `initError` lets a test
// make `build` fail at this plug-in.
class NamedPlugin final : public Plugin {
 public:
  NamedPlugin(std::string name, std::string tag, std::vector<std::string>* log = nullptr,
              std::optional<Error> initError = std::nullopt)
      : name_(std::move(name)), tag_(std::move(tag)), log_(log), initError_(initError) {}
  std::string_view name() const override { return name_; }
  std::string pageScript() const override { return "/* " + tag_ + " */"; }
  std::optional<Error> initialize(Services&) override {
    if (log_) log_->push_back("init " + tag_);
    return initError_;
  }
  // Stores a copy and never replies, so an admitted call adds nothing to a test's list of
  // rejections.
  void handle(const Invocation& invocation, Services&) override { calls.push_back(invocation); }
  const std::string& tag() const { return tag_; }

  std::vector<Invocation> calls;

 private:
  std::string name_;
  std::string tag_;
  // Not owned: the log must outlive the plug-in, which the shell keeps until the application is
  // destroyed.
  std::vector<std::string>* log_;
  std::optional<Error> initError_;
};

app::WindowDefinition mainWindow(std::string startPath = "index.html") {
  app::WindowDefinition window;
  window.label = "main";
  window.title = "Tolvany";
  window.startPath = std::move(startPath);
  window.innerSize = {480, 820};
  window.minInnerSize = app::LogicalSize{360, 560};
  window.browserArguments = "--a --b=c";
  window.zoomShortcuts = false;
  return window;
}

// The asset store holds only "/index.html"; `onAssetsSetup` lets a test note when the shell sets
// up the assets, which happens in `onReady` after the start windows are created.
app::ApplicationDefinition definitionWith(std::vector<app::WindowDefinition> windows,
                                          std::function<void()> onAssetsSetup = {}) {
  app::ApplicationDefinition definition;
  definition.identity.productName = "Tolvany";
  definition.identity.identifier = "com.tolvany.app";
  definition.windows = std::move(windows);
  definition.assets = std::make_unique<TestAssets>(
      std::map<std::string, std::string, std::less<>>{
          {"/index.html", "<!doctype html><title>t</title>"}},
      std::move(onAssetsSetup));
  return definition;
}

// The definition with the main window's grants, as the host builds it.
app::ApplicationDefinition grantedDefinition() {
  auto definition = definitionWith({mainWindow()});
  // Without grants every bridge call would be refused, since the shell checks against an empty set
  // of grants.
  definition.capabilityGrants = capability::mainWindowCapability();
  return definition;
}

Application buildOrFail(Builder builder, app::ApplicationDefinition definition,
                        std::unique_ptr<FakeBackend> backend) {
  // On an Error the failure is recorded, and `std::get` then throws `std::bad_variant_access`,
  // which ends the test.
  auto built = build(std::move(builder), std::move(definition), std::move(backend));
  if (auto* error = std::get_if<Error>(&built)) ADD_FAILURE() << error->description;
  return std::move(std::get<Application>(built));
}

// The step that closes the window, as the platform reports it.
testing::LoopStep destroyWindow(std::string label) {
  // The label is captured by value because the step runs later, inside `runLoop`.
  return [label](LoopHandler& handler, FakeBackend&) { handler.onWindowDestroyed(label); };
}

std::vector<std::string> tagsOf(const Builder& builder) {
  std::vector<std::string> tags;
  for (const auto& plugin : builder.plugins()) {
    // Every plug-in the tests register through this helper is a NamedPlugin, so the downcast
    // holds.
    tags.push_back(static_cast<const NamedPlugin&>(*plugin).tag());
  }
  return tags;
}

struct RegistrationCase {
  const char* description;
  std::vector<std::pair<std::string, std::string>> registrations;  // name, tag
  std::vector<std::string> expectedTags;
};

// Lets gtest print a row by its description in failure output.
void PrintTo(const RegistrationCase& row, std::ostream* os) { *os << row.description; }

class PluginRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(PluginRegistration, ReplacesSameNamedPluginsAndKeepsTheOrderOfTheRest) {
  // Each registration goes through `addPlugin`, which drops every earlier plug-in of the same name
  // before appending the new one.
  auto builder = Builder::withInvokeKey(kKey);
  for (const auto& [name, tag] : GetParam().registrations) {
    builder.addPlugin(std::make_unique<NamedPlugin>(name, tag));
  }
  EXPECT_EQ(tagsOf(builder), GetParam().expectedTags);
}

// Trace of the third row: a1, b1, c1 are appended; adding a2 erases a1, leaving b1, c1, then
// appends a2, giving b1, c1, a2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginRegistration,
    ::testing::Values(RegistrationCase{"one plug-in", {{"opener", "o1"}}, {"o1"}},
                      RegistrationCase{"distinct names keep registration order",
                                       {{"a", "a1"}, {"b", "b1"}, {"c", "c1"}},
                                       {"a1", "b1", "c1"}},
                      RegistrationCase{"a same-named plug-in goes last, the rest keep their order",
                                       {{"a", "a1"}, {"b", "b1"}, {"c", "c1"}, {"a", "a2"}},
                                       {"b1", "c1", "a2"}},
                      RegistrationCase{"every earlier plug-in of the name is removed",
                                       {{"a", "a1"}, {"a", "a2"}, {"b", "b1"}, {"a", "a3"}},
                                       {"b1", "a3"}},
                      RegistrationCase{"names compare exactly",
                                       {{"opener", "o1"}, {"Opener", "O1"}, {"opener2", "o2"}},
                                       {"o1", "O1", "o2"}}),
    testing::NameByDescription());

TEST(Builder, DrawsAFreshTwentyCharacterKeyForEachBuilder) {
  auto first = Builder::withDefaults();
  auto second = Builder::withDefaults();
  // Twenty characters is the Z85 length of the 16 random bytes the builder draws; two builders in
  // a row must differ.
  EXPECT_EQ(first.invokeKey().size(), 20u);
  EXPECT_NE(first.invokeKey(), second.invokeKey());
}

TEST(Build, InitialisesPluginsInRegistrationOrderAfterCreatingTheLoop) {
  std::vector<std::string> log;
  auto notes = std::make_shared<std::vector<std::string>>();
  auto builder = Builder::withInvokeKey(kKey);
  builder.addPlugin(std::make_unique<NamedPlugin>("b", "b1", &log));
  builder.addPlugin(std::make_unique<NamedPlugin>("a", "a1", &log));
  auto built = build(std::move(builder), definitionWith({mainWindow()}),
                     std::make_unique<FakeBackend>(FakeBackendScript{}, notes));
  ASSERT_TRUE(std::holds_alternative<Application>(built));
  // `build` creates the loop but does not run it, so "createEventLoop" is the only note; "b" is
  // initialised before "a" because order follows registration, not name.
  EXPECT_EQ(*notes, std::vector<std::string>{"createEventLoop"});
  EXPECT_EQ(log, (std::vector<std::string>{"init b1", "init a1"}));
}

TEST(Build, FailsWhenTheLoopCannotBeCreatedWithoutInitialisingPlugins) {
  std::vector<std::string> log;
  auto builder = Builder::withInvokeKey(kKey);
  builder.addPlugin(std::make_unique<NamedPlugin>("a", "a1", &log));
  // The loop fails before any plug-in is initialised, and its error text comes back unchanged as
  // the build's error.
  auto built = build(std::move(builder), definitionWith({mainWindow()}),
                     std::make_unique<FakeBackend>(FakeBackendScript{.loopError = Error{"no X"}}));
  ASSERT_TRUE(std::holds_alternative<Error>(built));
  EXPECT_EQ(std::get<Error>(built).description, "no X");
  EXPECT_TRUE(log.empty());
}

TEST(Build, StopsAtThePluginThatFailsToInitialise) {
  std::vector<std::string> log;
  auto builder = Builder::withInvokeKey(kKey);
  // The first plug-in fails, so `build` returns its error at once and "b" is never initialised.
  builder.addPlugin(std::make_unique<NamedPlugin>("a", "a1", &log, Error{"a broke"}));
  builder.addPlugin(std::make_unique<NamedPlugin>("b", "b1", &log));
  auto built = build(std::move(builder), definitionWith({mainWindow()}),
                     std::make_unique<FakeBackend>(FakeBackendScript{}));
  ASSERT_TRUE(std::holds_alternative<Error>(built));
  EXPECT_EQ(std::get<Error>(built).description, "a broke");
  EXPECT_EQ(log, std::vector<std::string>{"init a1"});
}

TEST(Run, CreatesTheWindowWhenReadyThenSetsUpAssetsAndExitsWithZeroWhenItCloses) {
  auto notes = std::make_shared<std::vector<std::string>>();
  // The only step ends the only window, which makes the shell emit WindowDestroyed, then
  // ExitRequested, and call `requestExit(0)`.
  auto backend =
      std::make_unique<FakeBackend>(FakeBackendScript{.steps = {destroyWindow("main")}}, notes);
  auto* fake = backend.get();
  auto application =
      buildOrFail(Builder::withInvokeKey(kKey),
                  definitionWith({mainWindow()}, [notes] { notes->push_back("assets setup"); }),
                  std::move(backend));
  std::vector<RunEventKind> events;
  auto result = application.runToExit([&](const RunEvent& event) { events.push_back(event.kind); });

  ASSERT_TRUE(std::holds_alternative<int>(result));
  EXPECT_EQ(std::get<int>(result), 0);
  // Order matters: the loop is created at build time, the window in `onReady`, and asset setup
  // follows window creation; "ready handled" and "requestExit 0" are notes of the fake.
  EXPECT_EQ(*notes, (std::vector<std::string>{"createEventLoop", "runLoop", "createWindow main",
                                              "assets setup", "ready handled", "requestExit 0"}));
  // Ready comes first because `onReady` emits it before creating windows; Exit is emitted by
  // `runToExit` with the loop's code after the loop returns.
  EXPECT_EQ(events, (std::vector<RunEventKind>{RunEventKind::Ready, RunEventKind::WindowDestroyed,
                                               RunEventKind::ExitRequested, RunEventKind::Exit}));
  ASSERT_EQ(fake->windows.size(), 1u);
}

TEST(Run, GivesTheBackendTheWindowAsDefined) {
  auto backend = std::make_unique<FakeBackend>(FakeBackendScript{.steps = {destroyWindow("main")}});
  auto* fake = backend.get();
  auto builder = Builder::withInvokeKey(kKey);
  builder.addPlugin(std::make_unique<NamedPlugin>("opener", "o1"));
  auto application =
      buildOrFail(std::move(builder), definitionWith({mainWindow()}), std::move(backend));
  application.runToExit({});

  ASSERT_EQ(fake->windows.size(), 1u);
  // Each field is copied from the window definition or the application's identity by `specFor`;
  // the page origin and start address are derived from the asset server's origin.
  const WindowSpec& spec = fake->windows[0];
  EXPECT_EQ(spec.title, "Tolvany");
  EXPECT_EQ(spec.innerSize.width, 480);
  EXPECT_EQ(spec.innerSize.height, 820);
  ASSERT_TRUE(spec.minInnerSize);
  EXPECT_EQ(spec.minInnerSize->width, 360);
  EXPECT_EQ(spec.browserArguments, "--a --b=c");
  EXPECT_EQ(spec.applicationIdentifier, "com.tolvany.app");
  EXPECT_FALSE(spec.zoomShortcuts);
  EXPECT_EQ(spec.pageOrigin, "http://tolvany.localhost");
  EXPECT_EQ(spec.startAddress, "http://tolvany.localhost/");
  EXPECT_EQ(spec.invokeKey, kKey);
  EXPECT_EQ(spec.topLevelScripts, std::vector<std::string>{"/* o1 */"});
  // The spec's answer callback reads the definition's asset store, so the root address serves the
  // stored index document with status 200.
  auto answer = spec.answer("http://tolvany.localhost/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "<!doctype html><title>t</title>");
}

struct IconCase {
  const char* description;
  std::optional<app::IconImage> windowIcon;
  std::optional<app::IconImage> defaultIcon;
  // The icon the fake should receive in the window spec.
  std::optional<app::IconImage> given;
};

void PrintTo(const IconCase& row, std::ostream* os) { *os << row.description; }

class WindowIcon : public ::testing::TestWithParam<IconCase> {};

// `specFor` takes the window's own icon when present, else the definition's default, which may
// itself be empty.
TEST_P(WindowIcon, IsTheWindowsOwnElseTheDefinitionsDefault) {
  auto backend = std::make_unique<FakeBackend>(FakeBackendScript{.steps = {destroyWindow("main")}});
  auto* fake = backend.get();
  auto window = mainWindow();
  window.icon = GetParam().windowIcon;
  auto definition = definitionWith({window});
  definition.defaultWindowIcon = GetParam().defaultIcon;
  auto application =
      buildOrFail(Builder::withInvokeKey(kKey), std::move(definition), std::move(backend));
  application.runToExit({});
  ASSERT_EQ(fake->windows.size(), 1u);
  EXPECT_EQ(fake->windows[0].icon, GetParam().given);
}

const app::IconImage kOwnIcon{{1, 2, 3, 4}, 1, 1};
const app::IconImage kDefaultIcon{{5, 6, 7, 8}, 1, 1};

INSTANTIATE_TEST_SUITE_P(Cases, WindowIcon,
                         ::testing::Values(IconCase{"the default for a window without one",
                                                    std::nullopt, kDefaultIcon, kDefaultIcon},
                                           IconCase{"the window's own first", kOwnIcon,
                                                    kDefaultIcon, kOwnIcon},
                                           IconCase{"none when the default failed to load",
                                                    std::nullopt, std::nullopt, std::nullopt}));

TEST(Run, JoinsAStartPathOtherThanTheRootPage) {
  auto backend = std::make_unique<FakeBackend>(FakeBackendScript{.steps = {destroyWindow("main")}});
  auto* fake = backend.get();
  auto application =
      buildOrFail(Builder::withInvokeKey(kKey), definitionWith({mainWindow("other/page.html")}),
                  std::move(backend));
  application.runToExit({});
  ASSERT_EQ(fake->windows.size(), 1u);
  EXPECT_EQ(fake->windows[0].startAddress, "http://tolvany.localhost/other/page.html");
}

TEST(Run, SkipsWindowsNotMarkedForCreationAtStart) {
  auto later = mainWindow();
  later.label = "later";
  later.createdAtStart = false;
  auto backend = std::make_unique<FakeBackend>(FakeBackendScript{.steps = {destroyWindow("main")}});
  auto* fake = backend.get();
  // "later" is skipped because `createdAtStart` is false, so only "main" is tracked and ending it
  // still leads to exit code 0.
  auto application = buildOrFail(Builder::withInvokeKey(kKey),
                                 definitionWith({mainWindow(), later}), std::move(backend));
  auto result = application.runToExit({});
  ASSERT_EQ(fake->windows.size(), 1u);
  EXPECT_EQ(fake->windows[0].label, "main");
  EXPECT_EQ(std::get<int>(result), 0);
}

TEST(Run, IgnoresTheEndOfAWindowItDoesNotKnow) {
  auto backend = std::make_unique<FakeBackend>(
      FakeBackendScript{.steps = {destroyWindow("other"), destroyWindow("main")}});
  auto application =
      buildOrFail(Builder::withInvokeKey(kKey), definitionWith({mainWindow()}), std::move(backend));
  std::vector<std::string> destroyed;
  application.runToExit([&](const RunEvent& event) {
    if (event.kind == RunEventKind::WindowDestroyed) destroyed.push_back(event.windowLabel);
  });
  EXPECT_EQ(destroyed, std::vector<std::string>{"main"});
}

TEST(Run, HandsBackTheLoopsFailure) {
  auto application = buildOrFail(
      Builder::withInvokeKey(kKey), definitionWith({mainWindow()}),
      std::make_unique<FakeBackend>(FakeBackendScript{.runError = Error{"browser crashed"}}));
  auto result = application.runToExit({});
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_EQ(std::get<Error>(result).description, "browser crashed");
}

struct BridgeCase {
  const char* description;
  std::string window;
  std::string origin;
  std::string payload;
  std::optional<std::string> operation{};  // the operation that reaches the plug-in
  std::string arguments{};
  // Empty means the page received no answer at all, as for calls dropped before the access check.
  std::vector<std::string> rejections{};  // the page's call 1 rejected with these texts
};

void PrintTo(const BridgeCase& row, std::ostream* os) { *os << row.description; }

class ScriptBridge : public ::testing::TestWithParam<BridgeCase> {};

// A call as the bridge script sends it, with this test's key.
std::string keyedCall(std::string_view command, std::string_view args = "null") {
  return R"({"key":"0123456789abcdefghij","id":1,"cmd":")" + std::string(command) + R"(","args":)" +
         std::string(args) + "}";
}

TEST_P(ScriptBridge, DeliversOnlyKeyedAdmittedCallsToTheirPlugin) {
  const auto& row = GetParam();
  auto plugin = std::make_unique<NamedPlugin>("opener", "o1");
  auto* opener = plugin.get();
  auto builder = Builder::withInvokeKey(kKey);
  builder.addPlugin(std::move(plugin));
  std::vector<std::string> rejections;
  // Every keyed payload here carries id 1; a call without an id gets no answer, since the shell
  // answers only when both an answer function and an id are present.
  auto answer = [&](std::uint64_t id, std::optional<Error> failure) {
    EXPECT_EQ(id, 1u);
    rejections.push_back(failure ? failure->description : "(resolved)");
  };
  auto application = buildOrFail(
      std::move(builder), grantedDefinition(),
      std::make_unique<FakeBackend>(FakeBackendScript{
          .steps = {
              [&](LoopHandler& handler, FakeBackend&) {
                // Window and web view share a label here; the origin is what the shell turns into
                // a local or remote page for the access check.
                handler.onScriptCall({row.window, row.window, row.origin, row.payload, answer});
              },
              destroyWindow("main")}}));
  application.runToExit({});

  EXPECT_EQ(rejections, row.rejections);
  // Rows without an operation must not reach the plug-in, whether they were refused with a message
  // or dropped in silence.
  if (!row.operation) {
    EXPECT_TRUE(opener->calls.empty());
    return;
  }
  ASSERT_EQ(opener->calls.size(), 1u);
  const Invocation& call = opener->calls[0];
  EXPECT_EQ(call.windowLabel, row.window);
  EXPECT_EQ(call.origin, row.origin);
  EXPECT_EQ(call.operation, *row.operation);
  EXPECT_EQ(call.arguments, row.arguments);
  // The opener's family scope comes along.
  EXPECT_EQ(call.scope.allow.size(), 4u);
}

constexpr char kPage[] = "http://tolvany.localhost";

// Origins are compared exactly with the page origin, so ":80" or an empty origin count as remote
// and are refused; "tray" and "window" are granted but no plug-in has those names, so the reply
// names the missing service; a bare "greet" has no family and is not found; bad keys, non-objects
// and non-JSON are dropped with no answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptBridge,
    ::testing::Values(
        BridgeCase{"a keyed call from window main on the page origin", "main", kPage,
                   keyedCall("plugin:opener|open_url", R"({"url":"https://a.example/"})"),
                   "open_url", R"({"url":"https://a.example/"})"},
        BridgeCase{"a call without arguments", "main", kPage,
                   R"({"key":"0123456789abcdefghij","cmd":"plugin:opener|open_url"})", "open_url",
                   "null"},
        BridgeCase{"another origin in the same window",
                   "main",
                   "https://evil.example",
                   keyedCall("plugin:opener|open_url"),
                   std::nullopt,
                   "",
                   {"command opener|open_url is not allowed"}},
        BridgeCase{"a frame whose origin is unknown",
                   "main",
                   "",
                   keyedCall("plugin:opener|open_url"),
                   std::nullopt,
                   "",
                   {"command opener|open_url is not allowed"}},
        BridgeCase{"the page origin with a port",
                   "main",
                   "http://tolvany.localhost:80",
                   keyedCall("plugin:opener|open_url"),
                   std::nullopt,
                   "",
                   {"command opener|open_url is not allowed"}},
        BridgeCase{"another window",
                   "other",
                   kPage,
                   keyedCall("plugin:opener|open_url"),
                   std::nullopt,
                   "",
                   {"command opener|open_url is not allowed"}},
        BridgeCase{"a command outside the table",
                   "main",
                   kPage,
                   keyedCall("plugin:opener|open_path"),
                   std::nullopt,
                   "",
                   {"command opener|open_path is not allowed"}},
        BridgeCase{"a granted notification-area command",
                   "main",
                   kPage,
                   keyedCall("plugin:tray|new"),
                   std::nullopt,
                   "",
                   {"tray|new: this host has no notification area service"}},
        BridgeCase{"a granted window command",
                   "main",
                   kPage,
                   keyedCall("plugin:window|title"),
                   std::nullopt,
                   "",
                   {"window|title: this host has no windows service"}},
        BridgeCase{"an application command",
                   "main",
                   kPage,
                   keyedCall("greet"),
                   std::nullopt,
                   "",
                   {"command greet not found"}},
        BridgeCase{"an application command from another origin",
                   "main",
                   "https://evil.example",
                   keyedCall("greet"),
                   std::nullopt,
                   "",
                   {"command greet is not allowed"}},
        BridgeCase{"a wrong key", "main", kPage,
                   R"({"key":"0123456789abcdefghiX","id":1,"cmd":"plugin:opener|open_url"})"},
        BridgeCase{"a key of another length", "main", kPage,
                   R"({"key":"0123456789","id":1,"cmd":"plugin:opener|open_url"})"},
        BridgeCase{"no key", "main", kPage, R"({"id":1,"cmd":"plugin:opener|open_url"})"},
        BridgeCase{"not JSON", "main", kPage, "plugin:opener|open_url"},
        BridgeCase{"JSON that is not an object", "main", kPage, "[1,2]"}),
    testing::NameByDescription());

TEST(ScriptBridge, RejectsAnOperationThePluginDoesNotKnowNamingIt) {
  // Keeps the base `handle`, which replies with an error naming the plug-in and the operation.
  class Silent final : public Plugin {
   public:
    std::string_view name() const override { return "opener"; }
  };
  auto builder = Builder::withInvokeKey(kKey);
  builder.addPlugin(std::make_unique<Silent>());
  std::vector<std::string> rejections;
  auto application = buildOrFail(
      std::move(builder), grantedDefinition(),
      std::make_unique<FakeBackend>(FakeBackendScript{
          .steps = {[&](LoopHandler& handler, FakeBackend&) {
                      handler.onScriptCall({"main", "main", kPage,
                                            keyedCall("plugin:opener|reveal_item_in_dir"),
                                            [&](std::uint64_t, std::optional<Error> failure) {
                                              // The base `handle` always replies with a failure,
                                              // so the description is read without a check.
                                              rejections.push_back(failure->description);
                                            }});
                    },
                    destroyWindow("main")}}));
  application.runToExit({});
  EXPECT_EQ(rejections, std::vector<std::string>{"opener has no command reveal_item_in_dir"});
}

TEST(Services, OpenAddressGoesToTheBackend) {
  class Opening final : public Plugin {
   public:
    std::string_view name() const override { return "opener"; }
    // Hands the raw argument text to `openAddress`, so the address keeps the JSON quotes, as the
    // expected note shows.
    void handle(const Invocation& invocation, Services& services) override {
      services.openAddress(invocation.arguments,
                           [this](std::optional<Error> error) { finished = !error; });
    }
    bool finished = false;
  };
  auto plugin = std::make_unique<Opening>();
  auto* opening = plugin.get();
  auto notes = std::make_shared<std::vector<std::string>>();
  auto builder = Builder::withInvokeKey(kKey);
  builder.addPlugin(std::move(plugin));
  auto application = buildOrFail(
      std::move(builder), grantedDefinition(),
      std::make_unique<FakeBackend>(
          FakeBackendScript{.steps = {[](LoopHandler& handler, FakeBackend&) {
                                        // The answer function is empty, so the shell's reply never
                                        // reaches the page; only the plug-in's `done` callback
                                        // reports.
                                        handler.onScriptCall({"main",
                                                              "main",
                                                              kPage,
                                                              keyedCall("plugin:opener|open_url",
                                                                        R"("https://a.example/")"),
                                                              {}});
                                      },
                                      destroyWindow("main")}},
          notes));
  application.runToExit({});
  // The test expects the fake to have called `done` without an error before `runToExit` returns.
  EXPECT_TRUE(opening->finished);
  EXPECT_NE(std::find(notes->begin(), notes->end(), "openAddress \"https://a.example/\""),
            notes->end());
}

}  // namespace
}  // namespace tolvany::shell
