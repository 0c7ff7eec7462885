#pragma once

// The browser as a child process and the protocol pipe to it. The browser reads commands on
// its fd 3 and writes answers and events on its fd 4, each message one JSON text ended by NUL.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/window_shell.h"

namespace tolvany::shell::linux_backend::detail {

// Splits the answer stream into messages. Bytes of an unfinished message are kept for the next
// feed.
class MessageFramer {
 public:
  // The messages completed by `bytes`, in order.
  std::vector<std::string> feed(std::string_view bytes);
  // `message` as it goes on the command pipe.
  static std::string frame(std::string_view message);
  std::size_t pendingBytes() const { return pending_.size(); }

 private:
  std::string pending_;
};

// Appends `bytes` to `text` in standard Base64 with padding (the encoding of the protocol's
// binary fields).
void appendBase64(std::string& text, std::span<const std::uint8_t> bytes);

struct BrowserProcess {
  pid_t pid = -1;
  int commandFd = -1;  // ours to write, non-blocking; the browser's fd 3
  int answerFd = -1;   // ours to read, non-blocking; the browser's fd 4
};

// Starts `arguments[0]` with `arguments` and the two pipe ends on its fds 3 and 4. Its standard
// output and error go to `outputFd` when that is open (it stays the caller's), else to ours.
// Nothing else of ours is inherited: every other descriptor of the process is opened
// close-on-exec.
std::variant<BrowserProcess, Error> spawnBrowser(const std::vector<std::string>& arguments,
                                                 int outputFd = -1);

// Waits up to `timeout` for the child `pid` to end; its wait status, or none if it still runs.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout);

// "exit status N" or "signal N (NAME)".
std::string describeWaitStatus(int status);

// Starts `command` (found on PATH) with `address` as its one argument, never through a shell,
// and waits for it; a failure to start it or an unsuccessful end is the error.
std::optional<Error> runOpener(const std::string& command, const std::string& address);

}  // namespace tolvany::shell::linux_backend::detail
