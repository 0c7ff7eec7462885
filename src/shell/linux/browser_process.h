#pragma once

// The browser as a child process and the protocol pipe to it. The browser reads commands on
// its fd 3 and writes answers and events on its fd 4, each message one JSON text ended by NUL.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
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

// The commands on their way into the browser's command pipe, in order. A command may carry a
// large binary field (an answer's body): that field goes out in Base64 written a chunk at a
// time as the pipe drains, so that neither the encoded body nor the whole command is ever held.
// One thread at a time.
class CommandQueue {
 public:
  // Body bytes encoded at a time: a multiple of 3, so that only the last chunk is padded; its
  // 64 KiB of Base64 fill a pipe of the usual size.
  static constexpr std::size_t kBodyChunk = 48 * 1024;

  // Queues one command as it goes on the pipe (already framed).
  void push(std::string framed);
  // Queues one command made of `head`, `body` in Base64, then `tail`, ended by NUL. The queue
  // owns the body until it is written, and gives it back at once then.
  void push(std::string head, std::vector<std::uint8_t> body, std::string tail);

  enum class Flush {
    Done,        // everything queued is written
    WouldBlock,  // the pipe is full: write again once it accepts more
    Closed,      // the reader is gone: what was left is dropped
  };
  // Writes what `fd` (non-blocking) accepts now.
  Flush writeTo(int fd);

  bool empty() const { return commands_.empty() && written_ == ready_.size(); }
  void clear();

 private:
  struct Command {
    std::string head;  // for a plain command: all of it
    std::vector<std::uint8_t> body;
    std::string tail;
    std::size_t encoded = 0;  // bytes of the body already in Base64
    bool headTaken = false;
  };
  // Moves the next bytes to write into ready_; false when nothing is left.
  bool refill();

  std::deque<Command> commands_;
  std::string ready_;  // bytes taken from the commands, written up to written_
  std::size_t written_ = 0;
};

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
