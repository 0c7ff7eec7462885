#pragma once

// A backend that plays a fixed list of loop events, for tests of the shell's shared rules and
// of the start-up road.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"

namespace tolvany::testing {

class FakeBackend;
using LoopStep = std::function<void(shell::LoopHandler&, FakeBackend&)>;

struct FakeBackendScript {
  std::optional<shell::Error> loopError{};  // createEventLoop fails with it
  bool runtimeFound = true;
  std::optional<shell::Error> windowError{};  // createWindow fails with it
  std::vector<LoopStep> steps{};              // played after onReady, in order
  std::optional<shell::Error> runError{};     // the loop ends with it after the steps
  bool echoToStderr = false;                  // notes also go to stderr (for death tests)
};

class FakeBackend final : public shell::Backend {
 public:
  explicit FakeBackend(FakeBackendScript script, std::shared_ptr<std::vector<std::string>> notes =
                                                     std::make_shared<std::vector<std::string>>())
      : script_(std::move(script)), notes_(std::move(notes)) {}

  void note(const std::string& text) {
    notes_->push_back(text);
    if (script_.echoToStderr) std::fprintf(stderr, "[fake] %s\n", text.c_str());
  }

  std::optional<shell::Error> createEventLoop() override {
    note("createEventLoop");
    return script_.loopError;
  }
  bool runtimeFound() const override { return script_.runtimeFound; }
  void reportRuntimeMissing() override { note("reportRuntimeMissing"); }
  std::optional<shell::Error> createWindow(const shell::WindowSpec& spec) override {
    note("createWindow " + spec.label);
    windows.push_back(spec);
    return script_.windowError;
  }
  std::variant<int, shell::Error> runLoop(shell::LoopHandler& handler) override {
    note("runLoop");
    handler.onReady();
    note("ready handled");
    for (auto& step : script_.steps) {
      if (exitCode) break;
      step(handler, *this);
    }
    if (script_.runError) return *script_.runError;
    if (!exitCode) return shell::Error{"the fake loop ran out of steps"};
    return *exitCode;
  }
  void requestExit(int code) override {
    note("requestExit " + std::to_string(code));
    exitCode = code;
  }
  void openAddress(std::string address,
                   std::function<void(std::optional<shell::Error>)> done) override {
    note("openAddress " + address);
    if (done) done(std::nullopt);
  }

  std::vector<shell::WindowSpec> windows;
  std::optional<int> exitCode;

 private:
  FakeBackendScript script_;
  std::shared_ptr<std::vector<std::string>> notes_;
};

}  // namespace tolvany::testing
