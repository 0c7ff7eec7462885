// The Linux backend against the real Chromium (headless, and in a real window where an X display
// is given): a small table of page files served by interception, the page's secure context,
// document-start scripts, the script bridge and the profile folder kept between runs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_server.h"
#include "shell/linux/linux_backend.h"
#include "support/test_assets.h"

namespace tolvany::shell::linux_backend {
namespace {

constexpr char kInvokeKey[] = "abcdefghij0123456789";

// The page checks what it can see for itself and reports it through the host bridge.
const std::map<std::string, std::string, std::less<>> kPageFiles = {
    {"/index.html", R"(<!doctype html>
<html><head><title>Host test</title>
<script>window.pageSawDocumentStart = window.documentStartRan === true;</script>
<script type="module" src="/assets/app.js"></script>
</head><body></body></html>
)"},
    {"/assets/app.js", R"(
const report = {
  documentStartFirst: window.pageSawDocumentStart,
  secure: isSecureContext,
  origin: location.origin,
  address: location.href,
  stored: localStorage.getItem('tvy.test'),
  size: [innerWidth, innerHeight],
  // The page's own error stacks, whatever the host asks the browser to capture for itself.
  errorStackNamesTheScript: new Error('x').stack.includes('/assets/app.js'),
};
localStorage.setItem('tvy.test', 'kept');
try {
  const context = new AudioContext();
  await context.audioWorklet.addModule('/assets/test.worklet.js');
  report.worklet = new AudioWorkletNode(context, 'test-processor') instanceof AudioWorkletNode;
} catch (error) {
  report.worklet = String(error);
}
__TOLVANY__.invoke('plugin:test|report', report);
)"},
    {"/assets/test.worklet.js", R"(
registerProcessor('test-processor', class extends AudioWorkletProcessor {
  process() { return true; }
});
)"},
};

struct RunResult {
  std::variant<int, Error> loop = 0;
  std::optional<Error> windowError;
  std::vector<std::string> requested;  // addresses the page asked for, in order
  std::vector<ScriptCall> calls;
};

// Decides what happens to one bridge call: true when the run is over.
using CallHandler = std::function<bool(const ScriptCall& call)>;

// How a run that is over ends: its window closed as the user would, or the program ending the
// loop with the window still open.
enum class Ending { CloseWindow, Exit };

// Where the browser shows the window: nowhere, or in a real window on the X display.
enum class Display { Headless, RealWindow };

// Runs one window until the page reports (by default its first bridge call), then closes it as
// the user would.
class OneWindowRun final : public LoopHandler {
 public:
  explicit OneWindowRun(LinuxBackend& backend,
                        std::map<std::string, std::string, std::less<>> files = kPageFiles,
                        CallHandler onCall = {}, Ending ending = Ending::CloseWindow)
      : backend_(backend), files_(std::move(files)), onCall_(std::move(onCall)), ending_(ending) {}

  void onReady() override {
    WindowSpec spec;
    spec.label = "main";
    spec.title = "Tolvany";
    spec.innerSize = {480, 820};
    spec.minInnerSize = app::LogicalSize{360, 560};
    spec.browserArguments = "--disable-background-timer-throttling";
    spec.applicationIdentifier = "com.tolvany.app";
    spec.zoomShortcuts = false;
    spec.pageOrigin = std::string(assets::kPageOrigin);
    spec.startAddress = std::string(assets::kPageOrigin) + "/";
    spec.answer = [this](std::string_view address) {
      result.requested.emplace_back(address);
      return assets::answerRequest(files_, address);
    };
    // The document and its script are answered ahead, the worklet when it is asked for.
    spec.firstAddresses = {spec.startAddress, spec.pageOrigin + "/assets/app.js"};
    spec.topLevelScripts = {"window.documentStartRan = document.scripts.length === 0;"};
    spec.invokeKey = kInvokeKey;
    result.windowError = backend_.createWindow(spec);
    if (result.windowError) backend_.requestExit(1);
  }

  void onScriptCall(const ScriptCall& call) override {
    result.calls.push_back(call);
    if (onCall_ && !onCall_(call)) return;
    if (ending_ == Ending::Exit) {
      backend_.requestExit(0);
    } else {
      backend_.closeWindow("main");
    }
  }

  void onWindowDestroyed(std::string_view label) override {
    EXPECT_EQ(label, "main");
    backend_.requestExit(0);
  }

  RunResult result;

 private:
  LinuxBackend& backend_;
  testing::TestAssets files_;
  CallHandler onCall_;
  Ending ending_;
};

// The arguments of the page's last bridge call.
nlohmann::json reportOf(const RunResult& result) {
  if (result.calls.empty()) return nlohmann::json::object();
  auto payload = nlohmann::json::parse(result.calls.back().payload, nullptr, false);
  return payload.is_object() ? payload.value("args", nlohmann::json::object())
                             : nlohmann::json::object();
}

class LinuxBackendWithChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvany-backend-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dataHome_ = pattern;
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dataHome_); }

  // One run of the backend with its own watchdog: a run that takes longer than a minute is
  // ended and fails the test.
  RunResult runOnce(std::map<std::string, std::string, std::less<>> files = kPageFiles,
                    CallHandler onCall = {}, Ending ending = Ending::CloseWindow,
                    Display display = Display::Headless) {
    LinuxBackend backend({.extraSwitches = display == Display::Headless
                                               ? std::vector<std::string>{"--headless"}
                                               : std::vector<std::string>{}});
    EXPECT_EQ(backend.createEventLoop(), std::nullopt);
    EXPECT_TRUE(backend.runtimeFound()) << "Chromium must be installed for this test";
    OneWindowRun run(backend, std::move(files), std::move(onCall), ending);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
        backend.post([&] {
          ADD_FAILURE() << "the page did not report within a minute";
          backend.requestExit(2);
        });
      }
    });
    run.result.loop = backend.runLoop(run);
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    finished.notify_one();
    watchdog.join();
    return std::move(run.result);
  }

  // The page writes a new value and reports at once; the run ends the moment the report
  // arrives, by each of `endings`, four times. Each round starts the browser on a fresh profile,
  // its first start there, and the next start must read the value. (A browser that ends while
  // its storage service is slow loses such a write unless the host waits for it.)
  void expectWriteKeptAtEachEnd(std::vector<Ending> endings, Display display) {
    const std::map<std::string, std::string, std::less<>> files = {
        {"/index.html", R"(<!doctype html><script type="module">
const before = localStorage.getItem('tvy.last');
const written = crypto.randomUUID();
localStorage.setItem('tvy.last', written);
__TOLVANY__.invoke('plugin:test|report', { before, written });
</script>)"}};
    for (Ending ending : endings) {
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(::testing::Message()
                     << (ending == Ending::Exit ? "exit" : "window closed") << ", round " << round);
        std::string home = dataHome_ + "/round-" + std::to_string(static_cast<int>(ending)) + "-" +
                           std::to_string(round);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        RunResult first = runOnce(files, {}, ending, display);
        ASSERT_EQ(first.windowError, std::nullopt) << first.windowError->description;
        ASSERT_TRUE(std::holds_alternative<int>(first.loop))
            << std::get<Error>(first.loop).description;
        EXPECT_EQ(std::get<int>(first.loop), 0);
        const auto written = reportOf(first)["written"];
        ASSERT_TRUE(written.is_string());
        RunResult second = runOnce(files, {}, Ending::CloseWindow, display);
        ASSERT_EQ(second.windowError, std::nullopt) << second.windowError->description;
        EXPECT_EQ(reportOf(second)["before"], written);
      }
    }
  }

  std::string dataHome_;
};

TEST_F(LinuxBackendWithChromium, ServesThePageOriginAndKeepsLocalStorageBetweenRuns) {
  RunResult first = runOnce();
  ASSERT_EQ(first.windowError, std::nullopt) << first.windowError->description;
  ASSERT_TRUE(std::holds_alternative<int>(first.loop)) << std::get<Error>(first.loop).description;
  EXPECT_EQ(std::get<int>(first.loop), 0);

  // Every file came through the interception, the worklet included.
  auto asked = [&](const std::string& address) {
    return std::find(first.requested.begin(), first.requested.end(), address) !=
           first.requested.end();
  };
  EXPECT_TRUE(asked("http://tolvany.localhost/"));
  EXPECT_TRUE(asked("http://tolvany.localhost/assets/app.js"));
  EXPECT_TRUE(asked("http://tolvany.localhost/assets/test.worklet.js"));

  // The bridge call arrived once, from the page's origin, with the key written into the page.
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].windowLabel, "main");
  EXPECT_EQ(first.calls[0].origin, "http://tolvany.localhost");
  auto payload = nlohmann::json::parse(first.calls[0].payload);
  EXPECT_EQ(payload["key"], kInvokeKey);
  EXPECT_EQ(payload["cmd"], "plugin:test|report");

  auto report = reportOf(first);
  EXPECT_EQ(report["secure"], true);
  EXPECT_EQ(report["origin"], "http://tolvany.localhost");
  EXPECT_EQ(report["address"], "http://tolvany.localhost/");
  EXPECT_EQ(report["documentStartFirst"], true);
  EXPECT_EQ(report["worklet"], true);
  EXPECT_EQ(report["size"], nlohmann::json::array({480, 820}));
  EXPECT_EQ(report["errorStackNamesTheScript"], true);
  EXPECT_TRUE(report["stored"].is_null());

  // The profile lives in the data home, and the second run finds what the first one stored.
  EXPECT_TRUE(std::filesystem::is_directory(dataHome_ + "/com.tolvany.app/Default"));
  RunResult second = runOnce();
  ASSERT_EQ(second.windowError, std::nullopt) << second.windowError->description;
  EXPECT_EQ(reportOf(second)["stored"], "kept");
  ASSERT_TRUE(std::holds_alternative<int>(second.loop));
  EXPECT_EQ(std::get<int>(second.loop), 0);
}

TEST_F(LinuxBackendWithChromium, KeepsALocalStorageWriteMadeJustBeforeTheEnd) {
  expectWriteKeptAtEachEnd({Ending::CloseWindow, Ending::Exit}, Display::Headless);
}

TEST_F(LinuxBackendWithChromium, KeepsALocalStorageWriteMadeJustBeforeARealWindowCloses) {
  // A real window's browser would quit by itself the moment its window closed.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest gives it one)";
  expectWriteKeptAtEachEnd({Ending::CloseWindow}, Display::RealWindow);
}

TEST_F(LinuxBackendWithChromium, SettlesEachCallInThePageThatMadeItFromAnyThread) {
  // The page asks three times and reports how each of its promises ended.
  const std::map<std::string, std::string, std::less<>> files = {
      {"/index.html", R"(<!doctype html><script type="module">
const outcome = (promise) => promise.then(() => 'resolved', (failure) => 'rejected: ' + failure);
const results = await Promise.all([
  outcome(__TOLVANY__.invoke('plugin:test|refuse')),
  outcome(__TOLVANY__.invoke('plugin:test|accept-later')),
  outcome(__TOLVANY__.invoke('plugin:test|accept')),
]);
__TOLVANY__.invoke('plugin:test|report', results);
</script>)"}};
  std::vector<std::thread> workers;
  RunResult result = runOnce(files, [&](const ScriptCall& call) {
    auto message = nlohmann::json::parse(call.payload);
    const std::string command = message["cmd"];
    const std::uint64_t id = message["id"];
    if (command == "plugin:test|refuse") {
      call.answer(id, Error{"not for you"});
    } else if (command == "plugin:test|accept-later") {
      workers.emplace_back([answer = call.answer, id] { answer(id, std::nullopt); });
    } else if (command == "plugin:test|accept") {
      call.answer(id, std::nullopt);
    }
    return command == "plugin:test|report";
  });
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(result.windowError, std::nullopt) << result.windowError->description;
  ASSERT_EQ(result.calls.size(), 4u);
  EXPECT_EQ(reportOf(result),
            nlohmann::json::array({"rejected: not for you", "resolved", "resolved"}));
}

TEST_F(LinuxBackendWithChromium, ABrowserThatEndsAtOnceFailsTheWindowWithItsExitStatus) {
  std::string fake = dataHome_ + "/fake-browser";
  {
    std::FILE* file = std::fopen(fake.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\nexit 3\n", file);
    std::fclose(file);
  }
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  ::setenv("TOLVANY_BROWSER", fake.c_str(), 1);
  LinuxBackend backend;
  ASSERT_EQ(backend.createEventLoop(), std::nullopt);
  ::unsetenv("TOLVANY_BROWSER");
  ASSERT_TRUE(backend.runtimeFound());
  OneWindowRun run(backend);
  auto loop = backend.runLoop(run);
  ASSERT_TRUE(run.result.windowError);
  EXPECT_EQ(run.result.windowError->description,
            "finding the window: the browser ended with exit status 3");
  EXPECT_EQ(std::get<int>(loop), 1);
}

}  // namespace
}  // namespace tolvany::shell::linux_backend
