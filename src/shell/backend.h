#pragma once

// The platform half of the window shell. One implementation per platform folder (linux/ ...);
// the shared half (window_shell.cc) drives it and holds the rules.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/application_definition.h"
#include "assets/asset_server.h"
#include "shell/window_shell.h"

namespace tolvany::shell {

// Everything a backend needs to create one window and its web view.
struct WindowSpec {
  std::string label;
  std::string title;
  app::LogicalSize innerSize;
  std::optional<app::LogicalSize> minInnerSize;
  std::optional<app::LogicalSize> maxInnerSize;
  std::string browserArguments;       // given to the web view's browser unchanged
  std::string applicationIdentifier;  // names the per-user profile folder
  bool zoomShortcuts = true;
  bool devtools = false;
  std::string pageOrigin;    // every request on this origin is answered by `answer`
  std::string startAddress;  // absolute, on the page origin
  // Answers one request on the page origin; called on the loop thread.
  std::function<assets::AssetAnswer(std::string_view address)> answer;
  // Addresses the page asks for first (its start document and what that loads). The backend
  // may answer them ahead, while the browser starts, and give each answer once.
  std::vector<std::string> firstAddresses;
  // Scripts run in the top-level document of every page before the page's scripts, each in a
  // function scope of its own.
  std::vector<std::string> topLevelScripts;
  // The bridge's key; the backend writes it into the bridge script it gives the page.
  std::string invokeKey;
  // The window's icon: its own, else the definition's default; none: the platform's default.
  std::optional<app::IconImage> icon;
};

// One call of the page's bridge function, as the backend received it.
struct ScriptCall {
  std::string windowLabel;
  std::string webviewLabel;
  std::string origin;   // the calling frame's origin, as the browser reports it
  std::string payload;  // JSON text {"key", "id", "cmd", "args"} written by the bridge script
  // Settles the page's call numbered `id` in the frame that made it: resolved with nothing, or
  // rejected with the failure's description. Any thread; does nothing once the frame is gone.
  std::function<void(std::uint64_t id, std::optional<Error> failure)> answer;
};

// The shared half's side of the loop. All calls come on the loop thread.
class LoopHandler {
 public:
  virtual ~LoopHandler() = default;
  virtual void onReady() = 0;
  virtual void onScriptCall(const ScriptCall& call) = 0;
  virtual void onWindowDestroyed(std::string_view label) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the event loop on the calling thread, which must be the main thread, and probes
  // for the web-view runtime.
  virtual std::optional<Error> createEventLoop() = 0;
  virtual bool runtimeFound() const = 0;

  // Tells the user that the web-view runtime is missing (before window creation fails).
  virtual void reportRuntimeMissing() = 0;

  // Creates the window and its web view and navigates it to the start address. Loop thread.
  virtual std::optional<Error> createWindow(const WindowSpec& spec) = 0;

  // Runs the loop on the calling thread until an exit is requested; returns the exit code,
  // or the failure that ended the loop.
  virtual std::variant<int, Error> runLoop(LoopHandler& handler) = 0;

  // Ends the loop with `exitCode` once the current event is handled. Loop thread.
  virtual void requestExit(int exitCode) = 0;

  // Opens `address` with the system's default handler, on a worker thread; see Services.
  virtual void openAddress(std::string address, std::function<void(std::optional<Error>)> done) = 0;
};

// The backend of the platform this program is built for.
std::unique_ptr<Backend> makePlatformBackend();

// 16 bytes of the operating system's random source. Stops fatally if it cannot be read.
std::array<std::uint8_t, 16> osRandomBytes();

}  // namespace tolvany::shell
