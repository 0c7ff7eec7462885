#pragma once

// The window shell: what the host relies on to open its window with a web view, serve the page
// origin, carry the page's requests to plug-ins and run the event loop. The rules shared by
// every platform live here and in window_shell.cc; the platform work sits behind `Backend`
// (backend.h), one implementation per platform folder, chosen by CMake.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/application_definition.h"
#include "capability/capability_grants.h"

namespace tolvany::shell {

class Backend;

// Fixed texts of the fatal stops that the shell's road can end in.
inline constexpr std::string_view kBuildOrRunFailed = "error while running tolvany-shell app";
inline constexpr std::string_view kSetupFailed = "Failed to setup app: ";
static_assert(kBuildOrRunFailed.size() == 37);

// A failure that is not fatal by itself; the caller decides.
struct Error {
  std::string description;
};

// One request of a page that reached a plug-in through the script bridge, after the access
// check admitted it.
struct Invocation {
  std::string windowLabel;
  std::string webviewLabel;
  std::string origin;     // the calling frame's origin, as the web view reports it
  std::string operation;  // the part after "plugin:<name>|"
  std::string arguments;  // JSON text, as the page sent it
  // The scope values the command runs within (its grants' and its family's).
  capability::ScopeLists scope;
  // Settles the page's request: nothing on success, or the failure, whose description the page
  // receives as the rejection. Call once, from any thread.
  std::function<void(std::optional<Error>)> reply;
};

// What plug-ins may ask of the shell while the application runs.
class Services {
 public:
  virtual ~Services() = default;

  // Opens `address` in the system's default handler for its scheme, on a worker thread.
  // `done` runs on that worker thread with the failure, if any; it must stay valid until then.
  virtual void openAddress(std::string address, std::function<void(std::optional<Error>)> done) = 0;
};

// A plug-in of the builder. Owned by the builder, then by the application.
class Plugin {
 public:
  virtual ~Plugin() = default;

  // The registration name; a later plug-in of the same name replaces this one.
  virtual std::string_view name() const = 0;

  // A script run in the top-level document of every page before the page's own scripts, in a
  // function scope of its own; empty for none.
  virtual std::string pageScript() const { return {}; }

  // Called once, on the main thread, while the application is built, in registration order.
  virtual std::optional<Error> initialize(Services&) { return std::nullopt; }

  // A bridge request addressed to this plug-in ("plugin:<name>|<operation>") that the access
  // check admitted. Main thread. Answer it through `Invocation::reply`; the default refuses
  // every operation as unknown.
  virtual void handle(const Invocation& invocation, Services&);
};

// The application builder. Single-threaded; consumed by `build`.
class Builder {
 public:
  // The shell's defaults: no plug-ins, a start-up hook that does nothing and succeeds, and a
  // fresh InvokeKey (16 bytes of the system's random source, as 20 Z85 characters).
  static Builder withDefaults();
  static Builder withInvokeKey(std::string invokeKey);

  // Registers `plugin`: every plug-in of the same name is removed first, the order of the rest
  // is kept, and `plugin` goes last.
  void addPlugin(std::unique_ptr<Plugin> plugin);

  const std::string& invokeKey() const { return invokeKey_; }
  std::span<const std::unique_ptr<Plugin>> plugins() const { return plugins_; }

  // Runs the start-up hook, after the windows are created.
  std::optional<Error> runStartupHook() const { return startupHook_(); }

 private:
  explicit Builder(std::string invokeKey);

  std::string invokeKey_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::function<std::optional<Error>()> startupHook_;
};

// Events of the running loop, offered to the handler given to `run`. Main thread.
enum class RunEventKind { Ready, WindowDestroyed, ExitRequested, Exit };
struct RunEvent {
  RunEventKind kind;
  std::string windowLabel;  // WindowDestroyed
  int exitCode = 0;         // Exit
};
using RunEventHandler = std::function<void(const RunEvent&)>;

// A built application: the definition, the plug-ins and the platform's event loop.
class Application {
 public:
  Application(Application&&) noexcept;
  Application& operator=(Application&&) noexcept;
  ~Application();

  // Runs the event loop on the calling (main) thread and ends the process with the loop's exit
  // code, 0 once the last window is gone. The windows marked for creation at start are created
  // as soon as the loop is ready; a failure there stops fatally with kSetupFailed and the error,
  // a failure of the loop itself with kBuildOrRunFailed.
  [[noreturn]] void run(RunEventHandler handler);

  // As `run`, but returns the exit code, or the loop's failure, instead of ending the process.
  std::variant<int, Error> runToExit(RunEventHandler handler);

 private:
  friend std::variant<Application, Error> build(Builder, app::ApplicationDefinition,
                                                std::unique_ptr<Backend>);
  struct State;
  explicit Application(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Builds the application from `builder` and `definition` on the platform's backend: creates the
// event loop (with the probe for the web-view runtime) and initialises the plug-ins in order.
// Main thread only; the backend refuses any other.
std::variant<Application, Error> build(Builder builder, app::ApplicationDefinition definition);
std::variant<Application, Error> build(Builder builder, app::ApplicationDefinition definition,
                                       std::unique_ptr<Backend> backend);

}  // namespace tolvany::shell
