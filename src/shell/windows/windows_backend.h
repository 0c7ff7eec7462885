#pragma once

// The Windows backend of the window shell, without its web view: this build has no WebView2
// SDK, so the probe finds no runtime and creating the window fails after the runtime-missing
// dialog. Everything else is the Windows road itself: the event loop on the main thread, the
// exit request, opening addresses, the dialog. webview2.md beside this file maps the rest of
// the window shell onto WebView2 for the build where the SDK exists.

#include "shell/backend.h"

namespace tolvany::shell::win32 {

class WindowsBackend final : public Backend {
 public:
  // Creates the loop on the calling thread, which must be the main thread. The web-view
  // runtime's probe finds nothing: this build has no web view.
  std::optional<Error> createEventLoop() override;
  bool runtimeFound() const override { return false; }
  void reportRuntimeMissing() override;
  std::optional<Error> createWindow(const WindowSpec& spec) override;
  std::variant<int, Error> runLoop(LoopHandler& handler) override;
  void requestExit(int exitCode) override;
  // Each address is opened on a worker thread of its own, with COM initialised there.
  void openAddress(std::string address, std::function<void(std::optional<Error>)> done) override;

 private:
  bool loopCreated_ = false;
};

}  // namespace tolvany::shell::win32
