#include "shell/window_shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "app/fatal.h"
#include "assets/asset_server.h"
#include "capability/service_families.h"
#include "shell/backend.h"
#include "shell/bridge_message.h"
#include "shell/invoke_key.h"

namespace tolvany::shell {
namespace {

// The start path that stands for the page origin's root rather than a path joined to it.
constexpr std::string_view kRootStartPath = "index.html";

std::string startAddressOf(std::string_view origin, std::string_view startPath) {
  std::string address(origin);
  address.push_back('/');
  if (startPath != kRootStartPath) {
    while (!startPath.empty() && startPath.front() == '/') startPath.remove_prefix(1);
    address.append(startPath);
  }
  return address;
}

// Constant-time comparison: the key must not leak through timing, however little that
// matters for a page that already holds it.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Only pages served from the page origin are local; the origin is the browser's word for the
// calling frame, never anything the call says about itself.
capability::RequestOrigin originOf(const std::string& origin) {
  if (origin == assets::kPageOrigin) return capability::RequestOrigin::localPage();
  return capability::RequestOrigin::remotePage(origin);
}

// "tray|new: this host has no notification area service".
std::string missingService(std::string_view family, std::string_view command) {
  const capability::ServiceFamily* known = capability::findFamily(family);
  return capability::qualifiedName(family, command) + ": this host has no " +
         std::string(known ? known->service : family) + " service";
}

}  // namespace

void Plugin::handle(const Invocation& invocation, Services&) {
  invocation.reply(Error{std::string(name()) + " has no command " + invocation.operation});
}

Builder::Builder(std::string invokeKey)
    : invokeKey_(std::move(invokeKey)),
      startupHook_([]() -> std::optional<Error> { return std::nullopt; }) {}

Builder Builder::withDefaults() { return Builder(drawInvokeKey()); }

Builder Builder::withInvokeKey(std::string invokeKey) { return Builder(std::move(invokeKey)); }

void Builder::addPlugin(std::unique_ptr<Plugin> plugin) {
  std::erase_if(plugins_, [&](const std::unique_ptr<Plugin>& registered) {
    return registered->name() == plugin->name();
  });
  plugins_.push_back(std::move(plugin));
}

struct Application::State final : LoopHandler, Services {
  Builder builder;
  app::ApplicationDefinition definition;
  std::unique_ptr<Backend> backend;
  RunEventHandler handler;
  std::set<std::string, std::less<>> windows;  // labels of the windows that exist

  State(Builder b, app::ApplicationDefinition d, std::unique_ptr<Backend> be)
      : builder(std::move(b)), definition(std::move(d)), backend(std::move(be)) {}

  void emit(RunEvent event) {
    if (handler) handler(event);
  }

  WindowSpec specFor(const app::WindowDefinition& window) {
    WindowSpec spec;
    spec.label = window.label;
    spec.title = window.title;
    spec.innerSize = window.innerSize;
    spec.minInnerSize = window.minInnerSize;
    spec.maxInnerSize = window.maxInnerSize;
    spec.browserArguments = window.browserArguments;
    spec.applicationIdentifier = definition.identity.identifier;
    spec.zoomShortcuts = window.zoomShortcuts;
    spec.devtools = window.devtools;
    spec.pageOrigin = std::string(assets::kPageOrigin);
    spec.startAddress = startAddressOf(assets::kPageOrigin, window.startPath);
    const assets::Assets* files = definition.assets.get();
    spec.answer = [files](std::string_view address) {
      return assets::answerRequest(*files, address);
    };
    // The page's first requests: its start document and the stored scripts and style sheets,
    // which the document loads at once (a script it loads later is answered anew then).
    spec.firstAddresses.push_back(spec.startAddress);
    files->iterate([&](std::string_view key, std::span<const std::uint8_t>) {
      if (key.ends_with(".js") || key.ends_with(".css"))
        spec.firstAddresses.push_back(spec.pageOrigin + std::string(key));
    });
    for (const auto& plugin : builder.plugins()) {
      std::string script = plugin->pageScript();
      if (!script.empty()) spec.topLevelScripts.push_back(std::move(script));
    }
    spec.invokeKey = builder.invokeKey();
    spec.icon = window.icon ? window.icon : definition.defaultWindowIcon;
    return spec;
  }

  // LoopHandler
  void onReady() override {
    emit({RunEventKind::Ready, {}, 0});
    for (const auto& window : definition.windows) {
      if (!window.createdAtStart) continue;
      if (!backend->runtimeFound()) backend->reportRuntimeMissing();
      if (auto error = backend->createWindow(specFor(window))) {
        app::fatalStop(std::string(kSetupFailed) + error->description);
      }
      windows.insert(window.label);
    }
    definition.assets->setup();
    if (auto error = builder.runStartupHook()) {
      app::fatalStop(std::string(kSetupFailed) + error->description);
    }
  }

  void onScriptCall(const ScriptCall& call) override {
    // Calls that do not parse or do not carry this process's key are dropped here, on purpose
    // and without an answer: only the shell's own bridge script writes them.
    auto message = detail::parseBridgeMessage(call.payload);
    if (!message || !sameKey(message->key, builder.invokeKey())) return;
    auto reply = [answer = call.answer, id = message->id](std::optional<Error> failure) {
      if (answer && id) answer(*id, std::move(failure));
    };

    const detail::CommandName name = detail::splitCommand(message->command);
    static const capability::CapabilityGrants kNothingGranted;
    const capability::AccessResult access = capability::checkAccess(
        definition.capabilityGrants ? *definition.capabilityGrants : kNothingGranted,
        {name.family, name.command, call.windowLabel, call.webviewLabel, originOf(call.origin)});
    if (auto* refused = std::get_if<capability::Refused>(&access)) {
      reply(Error{refused->message});
      return;
    }
    if (!name.family) {
      // The host defines no commands of its own.
      reply(Error{"command " + std::string(name.command) + " not found"});
      return;
    }
    for (const auto& plugin : builder.plugins()) {
      if (plugin->name() != *name.family) continue;
      Invocation invocation{call.windowLabel,
                            call.webviewLabel,
                            call.origin,
                            std::string(name.command),
                            std::move(message->arguments),
                            std::get<capability::Granted>(access).scope,
                            std::move(reply)};
      plugin->handle(invocation, *this);
      return;
    }
    reply(Error{missingService(*name.family, name.command)});
  }

  void onWindowDestroyed(std::string_view label) override {
    auto found = windows.find(label);
    if (found == windows.end()) return;
    windows.erase(found);
    emit({RunEventKind::WindowDestroyed, std::string(label), 0});
    if (windows.empty()) {
      // Nothing can prevent the exit: the host's handler does nothing, and the window that
      // asked is already gone.
      emit({RunEventKind::ExitRequested, {}, 0});
      backend->requestExit(0);
    }
  }

  // Services
  void openAddress(std::string address, std::function<void(std::optional<Error>)> done) override {
    backend->openAddress(std::move(address), std::move(done));
  }
};

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

std::variant<int, Error> Application::runToExit(RunEventHandler handler) {
  state_->handler = std::move(handler);
  auto result = state_->backend->runLoop(*state_);
  if (auto* code = std::get_if<int>(&result)) state_->emit({RunEventKind::Exit, {}, *code});
  return result;
}

void Application::run(RunEventHandler handler) {
  auto result = runToExit(std::move(handler));
  if (auto* error = std::get_if<Error>(&result)) {
    app::fatalStop(std::string(kBuildOrRunFailed) + ": " + error->description);
  }
  std::fflush(nullptr);
  std::exit(std::get<int>(result));
}

std::variant<Application, Error> build(Builder builder, app::ApplicationDefinition definition) {
  return build(std::move(builder), std::move(definition), makePlatformBackend());
}

std::variant<Application, Error> build(Builder builder, app::ApplicationDefinition definition,
                                       std::unique_ptr<Backend> backend) {
  if (!definition.assets) return Error{"the application definition holds no assets"};
  auto state = std::make_unique<Application::State>(std::move(builder), std::move(definition),
                                                    std::move(backend));
  // The loop comes first, with the probe for the web-view runtime; window creation reads it.
  if (auto error = state->backend->createEventLoop()) return *error;
  for (const auto& plugin : state->builder.plugins()) {
    if (auto error = plugin->initialize(*state)) return *error;
  }
  return Application(std::move(state));
}

}  // namespace tolvany::shell
