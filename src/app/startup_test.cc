/*
 * Drives runWith end to end with a scripted fake backend and a fixed definition, each time in a
 * death test. The fake echoes each backend call to the error stream, so the expected regexes trace
 * the order of calls. Cases cover a normal close that exits with code 0, each fatal failure ending
 * in SIGABRT with its fixed report, and a definition thread that cannot start.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "support/fake_backend.h"
#include "support/test_assets.h"
#include "support/test_names.h"

namespace tolvany::app::detail {
namespace {

using testing::FakeBackend;
using testing::FakeBackendScript;

// One window labelled "main" that starts at "index.html", served from a single stored asset at
// "/index.html".
ApplicationDefinition testDefinition() {
  ApplicationDefinition definition;
  definition.identity.productName = "Tolvany";
  definition.identity.identifier = "com.tolvany.app";
  WindowDefinition window;
  window.label = "main";
  window.title = "Tolvany";
  window.startPath = "index.html";
  window.innerSize = {480, 820};
  definition.windows.push_back(window);
  definition.assets = std::make_unique<testing::TestAssets>(
      std::map<std::string, std::string, std::less<>>{{"/index.html", "<p>page</p>"}});
  return definition;
}

// Echoing is forced on so the calls reach the error stream that EXPECT_EXIT matches. startThread
// keeps its default, so the real thread is started unless a test replaces it.
StartupParts partsWith(FakeBackendScript script) {
  script.echoToStderr = true;
  return {
      .defineApplication = [] { return testDefinition(); },
      .makeBackend = [script] { return std::make_unique<FakeBackend>(script); },
  };
}

// Destroying the only window is the step that, as the expected trace shows, leads to requestExit
// 0.
testing::LoopStep closeTheWindow() {
  return [](shell::LoopHandler& handler, FakeBackend&) { handler.onWindowDestroyed("main"); };
}

// Stands in for pthread_create and always refuses with EAGAIN, which the expected report shows as
// os error 11.
int refuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(Startup, ClosingTheWindowEndsTheProcessWithExitCodeZero) {
  // The threadsafe style re-runs the test binary for the death test instead of forking a process
  // that may hold other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWith(partsWith({.steps = {closeTheWindow()}})), ::testing::ExitedWithCode(0),
              "createEventLoop\n.*runLoop\n.*createWindow main\n.*ready handled\n"
              ".*requestExit 0\n");
}

struct FatalCase {
  const char* description;
  FakeBackendScript script;
  const char* expected;
};

void PrintTo(const FatalCase& row, std::ostream* os) { *os << row.description; }

class StartupFailure : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartupFailure, StopsFatallyWithItsFixedMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWith(partsWith(GetParam().script)), ::testing::KilledBySignal(SIGABRT),
              GetParam().expected);
}

// Each row fails one stage: making the loop, making the window, a missing runtime (which is
// reported and then still reaches window creation), or the running loop. Rows are named by their
// description.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        FatalCase{"the loop cannot be created",
                  {.loopError = shell::Error{"no display"}},
                  "thread 'main' stopped at src/app/startup.cc:[0-9]+:[0-9]+:\n"
                  "error while running tolvany-shell app: no display\n"},
        FatalCase{"the window cannot be created",
                  {.windowError = shell::Error{"no window today"}},
                  "createWindow main\n"
                  "thread 'main' stopped at [^\n]+\nFailed to setup app: no window today\n"},
        FatalCase{"the runtime is missing",
                  {.runtimeFound = false, .windowError = shell::Error{"no browser"}},
                  "reportRuntimeMissing\n.*createWindow main\n"
                  "thread 'main' stopped at [^\n]+\nFailed to setup app: no browser\n"},
        FatalCase{
            "the loop fails while running",
            {.steps = {}, .runError = shell::Error{"the browser ended with signal 9 (SIGKILL)"}},
            "error while running tolvany-shell app: the browser ended with signal 9 "
            "\\(SIGKILL\\)\n"}),
    testing::NameByDescription());

TEST(Startup, ADefinitionThreadThatCannotStartStopsBeforeAnythingIsBuilt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto parts = partsWith({.steps = {closeTheWindow()}});
  parts.startThread = &refuseThread;
  // The anchored pattern allows nothing but the report, so no backend call such as createEventLoop
  // may appear before the stop.
  EXPECT_EXIT(runWith(std::move(parts)), ::testing::KilledBySignal(SIGABRT),
              "^thread 'main' stopped at src/app/startup.cc:[0-9]+:[0-9]+:\n"
              "unable to create thread with 8MiB stack: Resource temporarily unavailable "
              "\\(os error 11\\)\n$");
}

}  // namespace
}  // namespace tolvany::app::detail
