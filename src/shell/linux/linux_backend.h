#pragma once

// The Linux backend of the window shell: the system's Chromium shows the window in an app
// window and is driven over the DevTools protocol on a private pipe. Requests of the page origin
// are intercepted and answered by the host; the main thread reads the pipe as its event loop.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/linux/browser_process.h"
#include "shell/linux/local_storage_files.h"
#include "shell/linux/x11_window_keeper.h"

namespace tolvany::shell::linux_backend {

struct Options {
  // Added to the browser's switches; for tests only (for example "--headless").
  std::vector<std::string> extraSwitches{};
  // Opens an address in the system's default handler; started with the address alone.
  std::string openCommand = "xdg-open";
  // How long the browser may take to show its window; to begin its end once asked (a browser
  // that does not is killed); and to finish its end after that, for which the host waits (a
  // browser still ending then is left to finish: it is never killed while it writes its
  // profile).
  std::chrono::milliseconds startTimeout{60'000};
  std::chrono::milliseconds closeTimeout{10'000};
  // How long the host waits at the end, once the page has gone, for what it wrote to its local
  // storage to reach the profile before it ends the browser.
  std::chrono::milliseconds storageTimeout{3'000};
};

class LinuxBackend final : public Backend {
 public:
  explicit LinuxBackend(Options options = {});
  ~LinuxBackend() override;
  LinuxBackend(const LinuxBackend&) = delete;
  LinuxBackend& operator=(const LinuxBackend&) = delete;

  std::optional<Error> createEventLoop() override;
  bool runtimeFound() const override { return browser_.has_value(); }
  void reportRuntimeMissing() override;
  std::optional<Error> createWindow(const WindowSpec& spec) override;
  std::variant<int, Error> runLoop(LoopHandler& handler) override;
  void requestExit(int exitCode) override;
  void openAddress(std::string address, std::function<void(std::optional<Error>)> done) override;

  // Runs `task` on the loop thread. Any thread; tasks posted after the loop ended never run.
  void post(std::function<void()> task);

  // Asks the browser to close the window `label`, as the user closing it would. Loop thread.
  void closeWindow(const std::string& label);

  // The browser's process id while it runs; -1 otherwise. Loop thread.
  pid_t browserProcessId() const { return process_ ? process_->pid : -1; }

 private:
  using Json = nlohmann::json;
  using AnswerCallback = std::function<void(const Json& message)>;

  struct Window {
    std::string label;
    std::string targetId;
    std::string sessionId;
    long windowId = 0;
    std::optional<app::LogicalSize> minInnerSize;
    std::optional<app::LogicalSize> maxInnerSize;
    bool devtools = false;  // developer tools and page source may open
    // Window bounds minus the inner size, measured once the inner size is set.
    std::optional<std::pair<double, double>> frame;
    // The inner size last seen outside the limits and corrected.
    std::optional<std::pair<double, double>> correctedFrom;
    std::function<assets::AssetAnswer(std::string_view)> answer;
    std::string pageOrigin;
    std::string startAddress;                    // the address the window opens on
    std::map<long, std::string> contextOrigins;  // execution context id -> origin
    bool onPageOrigin = false;                   // the window's document is the page origin's
    // Until the browser has confirmed the document-start scripts and the size, requests of the
    // page origin wait here, unanswered, so that no page origin's document can begin earlier.
    bool prepared = false;
    std::vector<Json> heldRequests;
    bool startHistoryDropped = false;
    bool destroyed = false;
  };

  // A command sent with its answer awaited later; the answer (or the error that stands for it)
  // lands here. Shared with the answer's callback, which may outlive the one who waits.
  struct Pending {
    std::string method;  // names the step in an error
    std::optional<Json> answer;
  };
  using Answers = std::vector<std::shared_ptr<Pending>>;
  struct AttachedPage {
    std::string targetId;
    std::string sessionId;
  };

  std::optional<Error> startBrowser(const WindowSpec& spec);
  std::optional<Error> prepareWindow(const WindowSpec& spec);
  void send(const std::string& method, Json params, const std::string& sessionId = {},
            AnswerCallback onAnswer = {});
  // Sends and waits (pumping the loop) until the answer, the pipe's end or the deadline.
  std::variant<Json, Error> call(const std::string& method, Json params,
                                 const std::string& sessionId,
                                 std::chrono::steady_clock::time_point deadline);
  // Sends a command whose answer is awaited later, as one of `answers`.
  void sendAwaited(Answers& answers, std::string step, const std::string& method, Json params,
                   const std::string& sessionId = {});
  // The first error among the answers that have arrived, named by its step.
  static std::optional<Error> firstError(const Answers& answers);
  // Pumps the loop until every answer has arrived, the pipe ended or the deadline passed.
  std::optional<Error> awaitAnswers(const Answers& answers,
                                    std::chrono::steady_clock::time_point deadline);
  // Waits for events for at most `timeout` (forever when negative) and handles them.
  void pump(std::chrono::milliseconds timeout);
  // Pumps the loop until `done`, the pipe's end or the deadline, asking `done` after each event
  // and, given a `step`, at least that often. True once done.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                 std::chrono::milliseconds step = std::chrono::milliseconds(0));
  void readAnswers();
  void flushCommands();
  void dispatch(const Json& message);
  void handleEvent(const std::string& method, const Json& params, const std::string& sessionId);
  void answerRequest(const Json& params);
  void keepSizeLimits();
  // Closes the page described by a target's info when it shows in a window of its own.
  void closeOtherWindow(const Json& info);
  void windowGone();
  void pipeEnded();
  void shutDownBrowser();
  // Pumps the loop until the page's local-storage writes have reached the profile, the pipe
  // ended or the storage time-out passed.
  void awaitLocalStorageCommit();
  void runPostedTasks();
  std::string browserEndDescription();

  // Tasks for the loop thread from any thread. Shared with whatever may post after the backend
  // is gone (a page's answer from an opener's worker), for which posting then does nothing.
  struct Mailbox {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
    bool closed = false;                      // guarded by mutex
    int wakeFd = -1;                          // readable while tasks wait
    ~Mailbox();
    void post(std::function<void()> task);
    void close();
  };

  // Settles the page's call `id` in the execution context `contextId` of the window's page.
  void answerCall(long contextId, std::uint64_t id, const std::optional<Error>& failure);

  Options options_;
  std::optional<std::string> browser_;
  bool loopCreated_ = false;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();

  std::unique_ptr<X11WindowKeeper> windowKeeper_;  // while the browser runs, on an X display
  std::optional<detail::BrowserProcess> process_;
  std::optional<int> browserStatus_;  // wait status once reaped
  bool pipeOpen_ = false;
  detail::MessageFramer framer_;
  detail::CommandQueue commands_;
  long nextId_ = 1;
  std::map<long, AnswerCallback> waiting_;
  std::optional<AttachedPage> firstPage_;
  // Answers made before the page asked, by address; each is given once.
  std::map<std::string, assets::AssetAnswer, std::less<>> answersAhead_;

  LoopHandler* handler_ = nullptr;
  std::optional<Window> window_;
  std::string profileFolder_;
  // The local-storage files as they were at the page's latest write to its local storage, while
  // no commit is known to have followed it.
  std::optional<detail::LocalStorageFiles> storageUnsavedSince_;
  bool exitRequested_ = false;
  int exitCode_ = 0;
  std::optional<Error> loopError_;
};

}  // namespace tolvany::shell::linux_backend
