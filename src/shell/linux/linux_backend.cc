#include "shell/linux/linux_backend.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "app/fatal.h"
#include "shell/linux/bridge_js.h"
#include "shell/linux/browser_launch.h"
#include "shell/linux/browser_window_guard_js.h"
#include "shell/linux/context_menu_guard_js.h"
#include "shell/linux/devtools_guard_js.h"
#include "shell/linux/settle_js.h"
#include "shell/linux/storage_watch_js.h"
#include "shell/linux/top_level_js.h"
#include "shell/linux/zoom_guard_js.h"

namespace tolvany::shell {

std::unique_ptr<Backend> makePlatformBackend() {
  return std::make_unique<linux_backend::LinuxBackend>();
}

std::array<std::uint8_t, 16> osRandomBytes() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      app::fatalStop(std::string("cannot read the system's random source: ") +
                     std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

namespace linux_backend {
namespace {
constexpr std::string_view kBindingName = "__tolvanyBridge";
constexpr std::string_view kStorageBindingName = "__tolvanyStorageWritten";
constexpr std::string_view kBrowserLogName = "browser.log";

std::string replaceToken(std::string_view text, std::string_view token,
                         std::string_view replacement) {
  std::string result(text);
  auto at = result.find(token);
  if (at != std::string::npos) result.replace(at, token.size(), replacement);
  return result;
}

std::string bridgeScript(const std::string& invokeKey) {
  std::string script = replaceToken(embedded::kBridgeJs, "'__TOLVANY_BINDING__'",
                                    nlohmann::json(std::string(kBindingName)).dump());
  return replaceToken(script, "'__TOLVANY_INVOKE_KEY__'", nlohmann::json(invokeKey).dump());
}

std::string storageWatchScript() {
  return replaceToken(embedded::kStorageWatchJs, "'__TOLVANY_STORAGE_BINDING__'",
                      nlohmann::json(std::string(kStorageBindingName)).dump());
}

std::string topLevelScript(const std::string& script) {
  return replaceToken(embedded::kTopLevelJs, "// __TOLVANY_SCRIPT__", script + "\n");
}

bool onMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

std::string stringField(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

LinuxBackend::LinuxBackend(Options options) : options_(std::move(options)) {}

LinuxBackend::~LinuxBackend() {
  mailbox_->close();
  if (process_) shutDownBrowser();
}

LinuxBackend::Mailbox::~Mailbox() {
  if (wakeFd >= 0) ::close(wakeFd);
}

void LinuxBackend::Mailbox::post(std::function<void()> task) {
  std::lock_guard lock(mutex);
  if (closed || wakeFd < 0) return;
  tasks.push_back(std::move(task));
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
}

void LinuxBackend::Mailbox::close() {
  std::lock_guard lock(mutex);
  closed = true;
  tasks.clear();
}

std::optional<Error> LinuxBackend::createEventLoop() {
  if (!onMainThread()) return Error{"the event loop must be created on the main thread"};
  if (loopCreated_) return Error{"the event loop exists already"};
  mailbox_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (mailbox_->wakeFd < 0)
    return Error{std::string("cannot create the event loop: ") + std::strerror(errno)};
  // A write to the pipe of a browser that has just ended must come back as an error rather
  // than end the host; children get the default back (see spawnBrowser).
  ::signal(SIGPIPE, SIG_IGN);
  browser_ = detail::locateBrowser(detail::processEnvironment());
  loopCreated_ = true;
  return std::nullopt;
}

void LinuxBackend::reportRuntimeMissing() {
  auto message = detail::runtimeMissingMessage();
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

std::optional<Error> LinuxBackend::createWindow(const WindowSpec& spec) {
  if (!loopCreated_) return Error{"the event loop does not exist"};
  if (window_) return Error{"this backend shows one window only"};
  if (!browser_) return Error{"no Chromium browser was found"};
  if (auto error = startBrowser(spec)) return error;
  if (auto error = prepareWindow(spec)) return error;
  return std::nullopt;
}

std::optional<Error> LinuxBackend::startBrowser(const WindowSpec& spec) {
  auto profile = detail::profileFolder(detail::processEnvironment(), spec.applicationIdentifier);
  if (!profile) return Error{"no home folder is known for the browser's profile"};
  if (auto error = detail::ensureFolder(*profile)) return error;
  profileFolder_ = *profile;
  detail::BrowserLaunch launch{
      .browser = *browser_,
      .argumentLine = spec.browserArguments,
      .profileFolder = *profile,
      .pageOrigin = spec.pageOrigin,
      .innerSize = spec.innerSize,
      .runningAsRoot = ::geteuid() == 0,
      .extraSwitches = options_.extraSwitches,
  };
  // The browser's own messages (D-Bus and the like) go to its log in the profile folder, so that
  // the terminal shows only the program's own. Without the log they go to the terminal.
  const int log = detail::replaceLogFile(*profile + "/" + std::string(kBrowserLogName));
  auto spawned = detail::spawnBrowser(detail::browserCommandLine(launch), log);
  if (log >= 0) ::close(log);
  if (auto* error = std::get_if<Error>(&spawned)) return *error;
  process_ = std::get<detail::BrowserProcess>(spawned);
  // The browser starts first: the keeper's watch (a few requests to the X server) then runs
  // while the browser starts, and it also finds windows the browser has made meanwhile. It gives
  // the window its minimum before the browser maps it; the measured one follows (prepareWindow).
  std::optional<X11WindowKeeper::LogicalMinimum> minimum;
  if (spec.minInnerSize) {
    minimum = {spec.minInnerSize->width, spec.minInnerSize->height, spec.innerSize.width};
  }
  windowKeeper_ = X11WindowKeeper::watch(spec.icon, process_->pid, minimum);
  pipeOpen_ = true;
  return std::nullopt;
}

std::optional<Error> LinuxBackend::prepareWindow(const WindowSpec& spec) {
  auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
  auto failed = [](const std::string& step, const Error& error) {
    return Error{step + ": " + error.description};
  };

  // No request for the page origin goes out of the browser: the window's page has its own
  // interception below, and any other page's request (a window the host is about to close) is
  // failed here. The window's first load, sent before this is in place, goes nowhere (see
  // windowOpeningAddress).
  Answers watching;
  sendAwaited(watching, "", "Fetch.enable",
              {{"patterns", Json::array({{{"urlPattern", spec.pageOrigin + "/*"}}})}});
  // The app window's page is the first page the browser attaches us to, as soon as it exists.
  // Discovery reports the window's end, and a second start's window.
  sendAwaited(watching, "", "Target.setDiscoverTargets", {{"discover", true}});
  sendAwaited(
      watching, "", "Target.setAutoAttach",
      {{"autoAttach", true},
       {"waitForDebuggerOnStart", false},
       {"flatten", true},
       {"filter", Json::array({{{"type", "page"}, {"exclude", false}}, {{"exclude", true}}})}});
  // The page's first answers are made now, while the browser starts, rather than while the
  // page waits for them.
  for (const auto& address : spec.firstAddresses) {
    answersAhead_.insert_or_assign(address, spec.answer(address));
  }
  while (!firstPage_ && pipeOpen_ && std::chrono::steady_clock::now() < deadline) {
    if (auto error = firstError(watching)) return failed("finding the window", *error);
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now()));
  }
  if (!firstPage_) {
    if (auto error = firstError(watching)) return failed("finding the window", *error);
    return Error{pipeOpen_ ? "the browser opened no window in time" : browserEndDescription()};
  }

  Window window;
  window.label = spec.label;
  window.targetId = firstPage_->targetId;
  window.sessionId = firstPage_->sessionId;
  window.minInnerSize = spec.minInnerSize;
  window.maxInnerSize = spec.maxInnerSize;
  window.devtools = spec.devtools;
  window.answer = spec.answer;
  window.pageOrigin = spec.pageOrigin;
  window.startAddress = spec.startAddress;
  window_ = std::move(window);
  const std::string& session = window_->sessionId;

  // Interception and the document-start scripts must be in place before the page origin's
  // document exists. The window's own first load went out before them and can come to nothing
  // (see browserCommandLine); the navigation below replaces it. Everything goes out at once, the
  // navigation included: the browser handles one session's commands in order, so the
  // interception catches the document's request, and the host holds that request until the
  // browser has confirmed the scripts and the window's size (a new document takes over only
  // what the browser has confirmed).
  std::vector<std::pair<std::string, Json>> steps = {
      {"Page.enable", Json::object()},
      {"Runtime.enable", Json::object()},
      // The host reads no stack traces, while capturing one for every error the page creates
      // (as the enabled runtime does by default) makes the bundle's start some 30 ms slower.
      // The page's own error stacks are not affected.
      {"Runtime.setMaxCallStackSizeToCapture", {{"size", 0}}},
      {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", spec.pageOrigin + "/*"}}})}}},
      {"Runtime.addBinding", {{"name", kBindingName}}},
      {"Runtime.addBinding", {{"name", kStorageBindingName}}},
  };
  std::vector<std::string> scripts;
  scripts.push_back(bridgeScript(spec.invokeKey));
  scripts.push_back(storageWatchScript());
  if (!spec.zoomShortcuts) scripts.emplace_back(embedded::kZoomGuardJs);
  if (!spec.devtools) scripts.emplace_back(embedded::kDevtoolsGuardJs);
  scripts.emplace_back(embedded::kContextMenuGuardJs);
  scripts.emplace_back(embedded::kBrowserWindowGuardJs);
  for (const auto& script : spec.topLevelScripts) scripts.push_back(topLevelScript(script));
  for (auto& script : scripts) {
    steps.push_back({"Page.addScriptToEvaluateOnNewDocument", {{"source", std::move(script)}}});
  }
  Answers setup;
  for (auto& [method, params] : steps)
    sendAwaited(setup, method, method, std::move(params), session);
  Answers navigation;
  sendAwaited(navigation, "loading the page", "Page.navigate", {{"url", spec.startAddress}},
              session);

  auto placed = call("Browser.getWindowForTarget", {{"targetId", window_->targetId}}, {}, deadline);
  if (auto* error = std::get_if<Error>(&placed)) return failed("finding the window", *error);
  window_->windowId = std::get<Json>(placed).value("windowId", 0L);
  auto sized = call("Browser.setContentsSize",
                    {{"windowId", window_->windowId},
                     {"width", std::lround(spec.innerSize.width)},
                     {"height", std::lround(spec.innerSize.height)}},
                    {}, deadline);
  if (auto* error = std::get_if<Error>(&sized)) return failed("sizing the window", *error);
  if (auto error = awaitAnswers(setup, deadline)) return error;
  window_->prepared = true;
  for (auto& request : std::exchange(window_->heldRequests, {})) answerRequest(request);

  auto bounds = call("Browser.getWindowBounds", {{"windowId", window_->windowId}}, {}, deadline);
  if (auto* error = std::get_if<Error>(&bounds)) return failed("measuring the window", *error);
  const Json& box = std::get<Json>(bounds)["bounds"];
  window_->frame = std::pair{box.value("width", 0.0) - std::lround(spec.innerSize.width),
                             box.value("height", 0.0) - std::lround(spec.innerSize.height)};
  if (windowKeeper_ && spec.minInnerSize) {
    // The window system counts the whole window, in pixels: the page's minimum plus the frame,
    // at the window's scale factor. The page is never zoomed, so the scale of its viewport is
    // the window's.
    auto metrics = call("Page.getLayoutMetrics", Json::object(), session, deadline);
    if (auto* error = std::get_if<Error>(&metrics)) return failed("measuring the window", *error);
    const auto& viewport = std::get<Json>(metrics);
    const double pixels =
        viewport.value("layoutViewport", Json::object()).value("clientWidth", 0.0);
    const double logical =
        viewport.value("cssLayoutViewport", Json::object()).value("clientWidth", 0.0);
    const double scale = pixels > 0 && logical > 0 ? pixels / logical : 1.0;
    windowKeeper_->keepMinimumSize(
        static_cast<std::uint32_t>(
            std::lround((spec.minInnerSize->width + window_->frame->first) * scale)),
        static_cast<std::uint32_t>(
            std::lround((spec.minInnerSize->height + window_->frame->second) * scale)));
  }

  if (auto error = awaitAnswers(navigation, deadline)) return error;
  const Json& navigated = navigation[0]->answer->value("result", Json::object());
  if (auto text = stringField(navigated, "errorText"); !text.empty()) {
    return Error{"loading the page: " + text};
  }
  return std::nullopt;
}

void LinuxBackend::sendAwaited(Answers& answers, std::string step, const std::string& method,
                               Json params, const std::string& sessionId) {
  auto pending = std::make_shared<Pending>(Pending{std::move(step), std::nullopt});
  answers.push_back(pending);
  send(method, std::move(params), sessionId,
       [pending](const Json& message) { pending->answer = message; });
}

std::optional<Error> LinuxBackend::firstError(const Answers& answers) {
  for (const auto& pending : answers) {
    if (!pending->answer) continue;
    if (auto error = pending->answer->find("error"); error != pending->answer->end()) {
      std::string text = error->value("message", std::string("refused"));
      return Error{pending->method.empty() ? text : pending->method + ": " + text};
    }
  }
  return std::nullopt;
}

std::optional<Error> LinuxBackend::awaitAnswers(const Answers& answers,
                                                std::chrono::steady_clock::time_point deadline) {
  auto unanswered = [&] {
    return std::any_of(answers.begin(), answers.end(),
                       [](const auto& pending) { return !pending->answer; });
  };
  while (unanswered() && pipeOpen_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error{"the browser did not answer in time"};
    pump(left);
  }
  // The pipe's end answers what is left with how the browser ended.
  return firstError(answers);
}

void LinuxBackend::send(const std::string& method, Json params, const std::string& sessionId,
                        AnswerCallback onAnswer) {
  if (!pipeOpen_) {
    if (onAnswer) onAnswer(Json{{"error", {{"message", "the browser has ended"}}}});
    return;
  }
  long id = nextId_++;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  if (onAnswer) waiting_.emplace(id, std::move(onAnswer));
  commands_.push(detail::MessageFramer::frame(message.dump()));
  flushCommands();
}

std::variant<nlohmann::json, Error> LinuxBackend::call(
    const std::string& method, Json params, const std::string& sessionId,
    std::chrono::steady_clock::time_point deadline) {
  std::optional<Json> answer;
  send(method, std::move(params), sessionId, [&answer](const Json& message) { answer = message; });
  while (!answer && pipeOpen_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error{"the browser did not answer " + method + " in time"};
    pump(left);
  }
  if (!answer) return Error{browserEndDescription()};
  if (auto error = answer->find("error"); error != answer->end()) {
    return Error{error->value("message", std::string("refused"))};
  }
  return answer->value("result", Json::object());
}

void LinuxBackend::pump(std::chrono::milliseconds timeout) {
  pollfd fds[4];
  nfds_t count = 0;
  fds[count++] = {mailbox_->wakeFd, POLLIN, 0};
  int answerIndex = -1;
  int commandIndex = -1;
  int keeperIndex = -1;
  if (windowKeeper_) {
    keeperIndex = static_cast<int>(count);
    fds[count++] = {windowKeeper_->fd(), POLLIN, 0};
  }
  if (pipeOpen_) {
    answerIndex = static_cast<int>(count);
    fds[count++] = {process_->answerFd, POLLIN, 0};
    if (!commands_.empty()) {
      commandIndex = static_cast<int>(count);
      fds[count++] = {process_->commandFd, POLLOUT, 0};
    }
  }
  int ready = ::poll(fds, count, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
  if (ready <= 0) return;  // time-out, or a signal: the caller looks again
  if (fds[0].revents & POLLIN) runPostedTasks();
  if (keeperIndex >= 0 && windowKeeper_ && fds[keeperIndex].revents &&
      !windowKeeper_->handleEvents()) {
    windowKeeper_.reset();
  }
  if (commandIndex >= 0 && fds[commandIndex].revents) flushCommands();
  if (answerIndex >= 0 && pipeOpen_ && fds[answerIndex].revents) readAnswers();
}

void LinuxBackend::readAnswers() {
  char buffer[65536];
  while (pipeOpen_) {
    ssize_t got = ::read(process_->answerFd, buffer, sizeof buffer);
    if (got > 0) {
      for (const auto& text : framer_.feed({buffer, static_cast<std::size_t>(got)})) {
        // The browser is our own child; a message that does not parse is dropped here.
        auto message = Json::parse(text, nullptr, false);
        if (message.is_object()) dispatch(message);
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    pipeEnded();
  }
}

void LinuxBackend::flushCommands() {
  // A browser that closed its end has its answer pipe end too; what was left is dropped.
  if (pipeOpen_) commands_.writeTo(process_->commandFd);
}

void LinuxBackend::dispatch(const Json& message) {
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    auto found = waiting_.find(id->get<long>());
    if (found == waiting_.end()) return;
    auto callback = std::move(found->second);
    waiting_.erase(found);
    callback(message);
    return;
  }
  std::string method = stringField(message, "method");
  if (method.empty()) return;
  auto params = message.find("params");
  handleEvent(method, params == message.end() ? Json::object() : *params,
              stringField(message, "sessionId"));
}

void LinuxBackend::handleEvent(const std::string& method, const Json& params,
                               const std::string& sessionId) {
  if (method == "Target.attachedToTarget" && !firstPage_) {
    const Json& info = params.value("targetInfo", Json::object());
    if (stringField(info, "type") != "page") return;
    firstPage_ = AttachedPage{stringField(info, "targetId"), stringField(params, "sessionId")};
    return;
  }
  if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
    closeOtherWindow(params.value("targetInfo", Json::object()));
    return;
  }
  if (method == "Fetch.requestPaused" && sessionId.empty()) {
    // Requests the window's page makes are answered by its own interception and never arrive
    // here; this one comes from some other page.
    send("Fetch.failRequest",
         {{"requestId", stringField(params, "requestId")}, {"errorReason", "BlockedByClient"}});
    return;
  }
  if (!window_) return;
  if (method == "Target.targetDestroyed") {
    if (stringField(params, "targetId") == window_->targetId) windowGone();
    return;
  }
  if (sessionId != window_->sessionId) return;
  if (method == "Fetch.requestPaused") {
    answerRequest(params);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = params.value("context", Json::object());
    window_->contextOrigins[context.value("id", 0L)] = stringField(context, "origin");
  } else if (method == "Runtime.executionContextDestroyed") {
    window_->contextOrigins.erase(params.value("executionContextId", 0L));
  } else if (method == "Runtime.executionContextsCleared") {
    window_->contextOrigins.clear();
  } else if (method == "Runtime.bindingCalled") {
    const std::string name = stringField(params, "name");
    if (name == kStorageBindingName) {
      // The page has just written to its local storage: what the files hold now is without it.
      storageUnsavedSince_ = detail::readLocalStorageFiles(profileFolder_);
      return;
    }
    if (name != kBindingName || !handler_) return;
    const long contextId = params.value("executionContextId", 0L);
    auto origin = window_->contextOrigins.find(contextId);
    // The answer may come from any thread, even after this backend is gone: it goes through
    // the mailbox, which drops it then.
    auto answer = [mailbox = mailbox_, this, contextId](std::uint64_t id,
                                                        std::optional<Error> failure) {
      mailbox->post([this, contextId, id, failure = std::move(failure)] {
        answerCall(contextId, id, failure);
      });
    };
    // The app window holds one web view, named as the window.
    handler_->onScriptCall({window_->label, window_->label,
                            origin == window_->contextOrigins.end() ? "" : origin->second,
                            stringField(params, "payload"), std::move(answer)});
  } else if (method == "Page.frameResized") {
    keepSizeLimits();
  } else if (method == "Page.frameNavigated") {
    const Json& frame = params.value("frame", Json::object());
    if (!frame.contains("parentId")) {
      // An error page keeps the address it could not load.
      window_->onPageOrigin = stringField(frame, "url").starts_with(window_->pageOrigin + "/") &&
                              !frame.contains("unreachableUrl");
    }
  } else if (method == "Page.loadEventFired" && window_->onPageOrigin &&
             !window_->startHistoryDropped) {
    // The window's first load must not stay reachable through "back". Dropping it works once
    // the page origin's document has loaded, not while the navigation commits.
    window_->startHistoryDropped = true;
    // What the page has not asked for by now is answered anew if it ever does.
    answersAhead_.clear();
    send("Page.resetNavigationHistory", Json::object(), window_->sessionId);
  }
}

void LinuxBackend::answerRequest(const Json& params) {
  std::string requestId = stringField(params, "requestId");
  std::string address = stringField(params.value("request", Json::object()), "url");
  if (!address.starts_with(window_->pageOrigin + "/")) {
    // Only the page origin is intercepted; anything else goes on its way untouched.
    send("Fetch.continueRequest", {{"requestId", requestId}}, window_->sessionId);
    return;
  }
  if (!window_->prepared) {
    window_->heldRequests.push_back(params);
    return;
  }
  auto ahead = answersAhead_.extract(address);
  assets::AssetAnswer answer = ahead ? std::move(ahead.mapped()) : window_->answer(address);
  Json headers = Json::array();
  for (const auto& [name, value] : answer.headers) {
    headers.push_back({{"name", name}, {"value", value}});
  }
  if (!pipeOpen_) return;
  // The body (the script bundle is a few hundred kilobytes) goes into the pipe in Base64 a chunk
  // at a time as the browser reads, straight from the answer: no copies of it in JSON values,
  // and never the whole encoded body at once.
  commands_.push(R"({"id":)" + std::to_string(nextId_++) +
                     R"(,"method":"Fetch.fulfillRequest","sessionId":)" +
                     Json(window_->sessionId).dump() + R"(,"params":{"requestId":)" +
                     Json(requestId).dump() + R"(,"responseCode":)" +
                     std::to_string(answer.status) + R"(,"responseHeaders":)" + headers.dump() +
                     R"(,"body":")",
                 std::move(answer.body), "\"}}");
  flushCommands();
}

void LinuxBackend::answerCall(long contextId, std::uint64_t id,
                              const std::optional<Error>& failure) {
  // A page that has gone since (its context with it) has nobody left to answer.
  if (!window_ || window_->destroyed || !window_->contextOrigins.contains(contextId)) return;
  Json failureValue = failure ? Json(failure->description) : Json(nullptr);
  send("Runtime.callFunctionOn",
       {{"functionDeclaration", embedded::kSettleJs},
        {"executionContextId", contextId},
        {"arguments", Json::array({{{"value", id}}, {{"value", std::move(failureValue)}}})},
        {"returnByValue", true}},
       window_->sessionId);
}

void LinuxBackend::keepSizeLimits() {
  if (!window_->frame || (!window_->minInnerSize && !window_->maxInnerSize)) return;
  send("Browser.getWindowBounds", {{"windowId", window_->windowId}}, {},
       [this](const Json& message) {
         if (!window_ || window_->destroyed || message.contains("error")) return;
         const Json& box = message.value("result", Json::object()).value("bounds", Json::object());
         // A maximised, minimised or fullscreen window has the size its state gives it.
         if (stringField(box, "windowState") != "normal") return;
         double width = box.value("width", 0.0) - window_->frame->first;
         double height = box.value("height", 0.0) - window_->frame->second;
         double keptWidth = width;
         double keptHeight = height;
         if (auto minimum = window_->minInnerSize) {
           keptWidth = std::max(keptWidth, minimum->width);
           keptHeight = std::max(keptHeight, minimum->height);
         }
         if (auto maximum = window_->maxInnerSize) {
           keptWidth = std::min(keptWidth, maximum->width);
           keptHeight = std::min(keptHeight, maximum->height);
         }
         if (keptWidth == width && keptHeight == height) {
           window_->correctedFrom.reset();
           return;
         }
         // A window manager that insists on the size would answer every correction with the
         // same size again: one correction per size, not an endless exchange.
         if (window_->correctedFrom == std::pair{width, height}) return;
         window_->correctedFrom = std::pair{width, height};
         send("Browser.setContentsSize", {{"windowId", window_->windowId},
                                          {"width", std::lround(keptWidth)},
                                          {"height", std::lround(keptHeight)}});
       });
}

void LinuxBackend::closeOtherWindow(const Json& info) {
  if (!window_ || window_->destroyed) return;
  const std::string targetId = stringField(info, "targetId");
  const std::string url = stringField(info, "url");
  if (targetId == window_->targetId) return;
  // Developer tools and page source are not offered (the page's guard cancels their keys), but
  // a key pressed while the browser's own bar has the focus, or a text field's menu entry,
  // still opens them: they are closed the moment they appear.
  if (url.starts_with("devtools://") || url.starts_with("view-source:")) {
    if (!window_->devtools) send("Target.closeTarget", {{"targetId", targetId}});
    return;
  }
  if (stringField(info, "type") != "page") return;
  // Any other page in a window of its own (a second start of the program on this profile, whose
  // window the browser hands to us; a search or settings page a menu entry opened) is closed
  // too: the program shows one window. Pages inside the window (print preview) stay.
  send("Browser.getWindowForTarget", {{"targetId", targetId}}, {},
       [this, targetId](const Json& message) {
         if (!window_ || window_->destroyed || message.contains("error")) return;
         const long windowId = message.value("result", Json::object()).value("windowId", 0L);
         if (windowId != window_->windowId) send("Target.closeTarget", {{"targetId", targetId}});
       });
}

void LinuxBackend::windowGone() {
  if (!window_ || window_->destroyed) return;
  window_->destroyed = true;
  if (handler_) handler_->onWindowDestroyed(window_->label);
}

void LinuxBackend::pipeEnded() {
  pipeOpen_ = false;
  windowKeeper_.reset();
  ::close(process_->answerFd);
  ::close(process_->commandFd);
  process_->answerFd = process_->commandFd = -1;
  commands_.clear();
  // The browser closes its pipe early in its shutdown; what it writes to the profile (the page's
  // local storage among it) comes after. It is given the time to end by itself.
  browserStatus_ = detail::waitForExit(process_->pid, options_.closeTimeout);
  // Answers that will never come: their callers learn how the browser ended.
  auto unanswered = std::move(waiting_);
  waiting_.clear();
  for (auto& [id, callback] : unanswered) {
    callback(Json{{"error", {{"message", browserEndDescription()}}}});
  }
  if (!window_ || window_->destroyed) return;
  // A browser that ends by itself with its window open (asked to quit from elsewhere, or one
  // that does not stay for the host once its last window is closed), or is still busy with its
  // shutdown, ends the window; a failed end is a failure.
  if (!browserStatus_ || (WIFEXITED(*browserStatus_) && WEXITSTATUS(*browserStatus_) == 0)) {
    windowGone();
  } else {
    loopError_ = Error{browserEndDescription()};
  }
}

std::string LinuxBackend::browserEndDescription() {
  if (!browserStatus_) return "the browser closed its pipe";
  std::string description = "the browser ended with " + detail::describeWaitStatus(*browserStatus_);
  // A browser started on a profile that a running browser holds hands its window over to
  // that browser and ends at once, successfully.
  if (!window_ && WIFEXITED(*browserStatus_) && WEXITSTATUS(*browserStatus_) == 0) {
    description += " before showing the window; another Tolvany may be running on its profile";
  }
  return description;
}

std::variant<int, Error> LinuxBackend::runLoop(LoopHandler& handler) {
  if (!loopCreated_) return Error{"the event loop does not exist"};
  handler_ = &handler;
  handler.onReady();
  while (!exitRequested_ && !loopError_) pump(std::chrono::milliseconds(-1));
  mailbox_->close();
  shutDownBrowser();
  handler_ = nullptr;
  if (loopError_) return *loopError_;
  return exitCode_;
}

void LinuxBackend::requestExit(int exitCode) {
  exitRequested_ = true;
  exitCode_ = exitCode;
}

void LinuxBackend::shutDownBrowser() {
  if (!process_) return;
  if (pipeOpen_) {
    // The page goes first: the browser commits its local storage the moment the page has gone,
    // whereas while it stays, only seconds after its last write.
    if (window_ && !window_->destroyed) {
      closeWindow(window_->label);
      pumpUntil([this] { return window_->destroyed; },
                std::chrono::steady_clock::now() + options_.closeTimeout);
    }
    awaitLocalStorageCommit();
    // An orderly end, also for a browser on its way out already: before it exits it writes what
    // it holds to the profile.
    send("Browser.close", Json::object());
    pumpUntil([this] { return !pipeOpen_; },
              std::chrono::steady_clock::now() + options_.closeTimeout);
    // Only a browser that does not even begin to end is killed.
    if (pipeOpen_) {
      ::kill(process_->pid, SIGKILL);
      pipeEnded();
    }
  }
  // One that has closed its pipe is never killed: killing it could lose what it has not yet
  // written. If it still runs after the wait in pipeEnded, it finishes on its own.
  process_.reset();
}

void LinuxBackend::awaitLocalStorageCommit() {
  // The browser does not wait for that commit when it quits: ended while its storage service is
  // slow, it loses the page's latest writes. The files are looked at every few milliseconds.
  if (!storageUnsavedSince_) return;
  if (pumpUntil(
          [this] { return detail::readLocalStorageFiles(profileFolder_) != *storageUnsavedSince_; },
          std::chrono::steady_clock::now() + options_.storageTimeout,
          std::chrono::milliseconds(5))) {
    storageUnsavedSince_.reset();
  }
}

bool LinuxBackend::pumpUntil(const std::function<bool()>& done,
                             std::chrono::steady_clock::time_point deadline,
                             std::chrono::milliseconds step) {
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!pipeOpen_ || left.count() <= 0) return false;
    pump(step.count() > 0 ? std::min(left, step) : left);
  }
  return true;
}

void LinuxBackend::closeWindow(const std::string& label) {
  if (!window_ || window_->label != label || window_->destroyed) return;
  send("Target.closeTarget", {{"targetId", window_->targetId}});
}

void LinuxBackend::post(std::function<void()> task) { mailbox_->post(std::move(task)); }

void LinuxBackend::runPostedTasks() {
  std::uint64_t count = 0;
  [[maybe_unused]] auto got = ::read(mailbox_->wakeFd, &count, sizeof count);
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mailbox_->mutex);
    tasks.swap(mailbox_->tasks);
  }
  for (auto& task : tasks) task();
}

void LinuxBackend::openAddress(std::string address,
                               std::function<void(std::optional<Error>)> done) {
  // Each address gets a worker of its own: an opener may wait for the program it starts, and
  // one slow opening must not hold up the next.
  try {
    std::thread([command = options_.openCommand, address = std::move(address), done]() mutable {
      auto error = detail::runOpener(command, address);
      if (done) done(std::move(error));
    }).detach();
  } catch (const std::system_error& error) {
    if (done) done(Error{std::string("cannot start a worker: ") + error.what()});
  }
}

}  // namespace linux_backend
}  // namespace tolvany::shell
