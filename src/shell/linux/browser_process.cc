/*
 * Starts the browser as a child process linked to the host by two pipes, and moves the
 * NUL-terminated messages that cross them. spawnBrowser returns the pid and the host's
 * non-blocking ends. CommandQueue buffers outgoing commands, and each writeTo writes as much as
 * the pipe accepts, resuming on a later call after WouldBlock; MessageFramer splits what is read
 * back into whole messages. waitForExit reaps the child, describeWaitStatus words how it ended,
 * and runOpener runs a separate command on an address and waits for it.
 */
#include "shell/linux/browser_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace tolvany::shell::linux_backend::detail {
namespace {

std::string systemError(int code) { return std::strerror(code); }

// The child starts with no signal blocked and with SIGPIPE back at its default (the host
// ignores it, see LinuxBackend); other dispositions it inherits as usual.
struct SpawnAttributes {
  posix_spawnattr_t value;
  // The default signal set and the mask take effect only because the flags set below name them.
  SpawnAttributes() {
    posix_spawnattr_init(&value);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&value, &pipeSignal);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&value, &none);
    posix_spawnattr_setflags(&value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

// The pointers point into the caller's strings, so the arguments must outlive the spawn. The
// trailing null ends the list, as exec requires.
std::vector<char*> argumentPointers(const std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  for (const auto& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

// pending_ carries an unfinished message across calls: feeding "a\0b" returns {"a"} and keeps "b",
// and then feeding "c\0" returns {"bc"}. A lone "\0" yields an empty message.
std::vector<std::string> MessageFramer::feed(std::string_view bytes) {
  std::vector<std::string> messages;
  while (!bytes.empty()) {
    auto end = bytes.find('\0');
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      break;
    }
    pending_.append(bytes.substr(0, end));
    messages.push_back(std::move(pending_));
    // A moved-from string is valid but not guaranteed to be empty, so it is cleared before reuse.
    pending_.clear();
    bytes.remove_prefix(end + 1);
  }
  return messages;
}

std::string MessageFramer::frame(std::string_view message) {
  std::string framed(message);
  framed.push_back('\0');
  return framed;
}

void appendBase64(std::string& text, std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  text.reserve(text.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(kAlphabet[(group >> 6) & 63]);
    text.push_back(kAlphabet[group & 63]);
  }
  // One leftover byte gives two characters and "==", and two leftover bytes give three characters
  // and "=".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    text.push_back('=');
  }
}

namespace {
// Small commands are gathered into one write up to this size.
constexpr std::size_t kGatherBytes = 64 * 1024;
}  // namespace

void CommandQueue::push(std::string framed) { commands_.push_back({std::move(framed), {}, {}}); }

// Only the tail gets the NUL, so the head, the encoded body and the tail together form one framed
// message.
void CommandQueue::push(std::string head, std::vector<std::uint8_t> body, std::string tail) {
  tail.push_back('\0');
  commands_.push_back({std::move(head), std::move(body), std::move(tail)});
}

bool CommandQueue::refill() {
  ready_.clear();
  written_ = 0;
  // Gathers heads and tails into one buffer. The size is checked before each addition, so the
  // buffer can pass 64 KiB by one piece.
  while (!commands_.empty() && ready_.size() < kGatherBytes) {
    Command& command = commands_.front();
    if (!command.headTaken) {
      ready_ += command.head;
      // Swapping with an empty string frees the head's memory now rather than when the command is
      // popped.
      std::string().swap(command.head);
      command.headTaken = true;
      continue;
    }
    if (command.encoded < command.body.size()) {
      // A chunk of the body is a write of its own.
      if (!ready_.empty()) break;
      const std::size_t size = std::min(CommandQueue::kBodyChunk, command.body.size() - command.encoded);
      appendBase64(ready_, {command.body.data() + command.encoded, size});
      command.encoded += size;
      break;
    }
    // The tail is added only after the whole body has been encoded, so it follows the last chunk.
    ready_ += command.tail;
    commands_.pop_front();  // its body goes with it
  }
  return !ready_.empty();
}

CommandQueue::Flush CommandQueue::writeTo(int fd) {
  // written_ records how much of the current buffer has gone out, so a call after WouldBlock
  // resumes mid-buffer instead of refilling.
  while (written_ < ready_.size() || refill()) {
    ssize_t written = ::write(fd, ready_.data() + written_, ready_.size() - written_);
    if (written > 0) {
      written_ += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Flush::WouldBlock;
    // A zero-byte write or any error other than EINTR and EAGAIN counts as a closed pipe, and
    // every queued command is dropped.
    clear();
    return Flush::Closed;
  }
  // A large command leaves a large buffer behind: give it back.
  if (ready_.capacity() > kGatherBytes) std::string().swap(ready_);
  return Flush::Done;
}

void CommandQueue::clear() {
  commands_.clear();
  std::string().swap(ready_);
  written_ = 0;
}

std::variant<BrowserProcess, Error> spawnBrowser(const std::vector<std::string>& arguments,
                                                 int outputFd) {
  int commands[2] = {-1, -1};
  int answers[2] = {-1, -1};
  if (::pipe2(commands, O_CLOEXEC) != 0) return Error{"cannot make a pipe: " + systemError(errno)};
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    int code = errno;
    closeAll({commands[0], commands[1]});
    return Error{"cannot make a pipe: " + systemError(code)};
  }
  // The child's ends (and its output) move above 1 to 4 first, so that placing them on 1 to 4
  // cannot overwrite one with another. The copies made in the child are not close-on-exec.
  int childRead = ::fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
  int childWrite = ::fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
  int childOutput = outputFd >= 0 ? ::fcntl(outputFd, F_DUPFD_CLOEXEC, 10) : -1;
  closeAll({commands[0], answers[1]});
  auto fail = [&](const std::string& what, int code) -> std::variant<BrowserProcess, Error> {
    closeAll({childRead, childWrite, childOutput, commands[1], answers[0]});
    return Error{what + systemError(code)};
  };
  // errno is passed as an argument, so it is read before the close calls inside fail can change
  // it.
  if (childRead < 0 || childWrite < 0) return fail("cannot place the pipe: ", errno);
  if (outputFd >= 0 && childOutput < 0) return fail("cannot place the browser's log: ", errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads commands on descriptor 3 and writes answers on 4. With an output descriptor,
  // its standard output and error both go to the log; otherwise the child shares the host's.
  posix_spawn_file_actions_adddup2(&actions, childRead, 3);
  posix_spawn_file_actions_adddup2(&actions, childWrite, 4);
  if (childOutput >= 0) {
    posix_spawn_file_actions_adddup2(&actions, childOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, childOutput, 2);
  }
  SpawnAttributes attributes;
  auto pointers = argumentPointers(arguments);
  pid_t pid = -1;
  // posix_spawn takes arguments[0] as a path and does not search PATH, so the vector must be
  // non-empty and start with the located executable.
  int code = ::posix_spawn(&pid, arguments[0].c_str(), &actions, &attributes.value, pointers.data(),
                           environ);
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) return fail("cannot start " + arguments[0] + ": ", code);
  // The host closes its copies of the child's ends, so it sees end of file or a broken pipe once
  // the browser exits.
  closeAll({childRead, childWrite, childOutput});

  ::fcntl(commands[1], F_SETFL, ::fcntl(commands[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(answers[0], F_SETFL, ::fcntl(answers[0], F_GETFL) | O_NONBLOCK);
  return BrowserProcess{pid, commands[1], answers[0]};
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  // A process descriptor becomes readable when the process exits, so one poll waits for either the
  // exit or the timeout.
  int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd >= 0) {
    pollfd entry{pidFd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(pidFd);
    // Zero means the time ran out and a negative value means poll failed. In both cases the child
    // is left unreaped.
    if (ready <= 0) return std::nullopt;
    if (::waitpid(pid, &status, 0) == pid) return status;
    return std::nullopt;
  }
  // Without process descriptors (old kernels), look again every 10 ms until the time is up.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

std::string describeWaitStatus(int status) {
  // For example, exit code 3 gives "exit status 3", and signal 15 gives "signal 15 (SIGTERM)",
  // since the abbreviation comes without its SIG prefix.
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return "signal " + std::to_string(WTERMSIG(status)) +
           (name ? std::string(" (SIG") + name + ")" : std::string());
  }
  return "wait status " + std::to_string(status);
}

std::optional<Error> runOpener(const std::string& command, const std::string& address) {
  std::vector<std::string> arguments = {command, address};
  auto pointers = argumentPointers(arguments);
  SpawnAttributes attributes;
  pid_t pid = -1;
  // posix_spawnp searches PATH for the command. With no file actions, the opener inherits every
  // host descriptor that is not close-on-exec.
  int code =
      ::posix_spawnp(&pid, command.c_str(), nullptr, &attributes.value, pointers.data(), environ);
  if (code != 0) return Error{"cannot start " + command + ": " + systemError(code)};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{"lost " + command + ": " + systemError(errno)};
  }
  // Only exit code 0 counts as success. A signal or any other code becomes an error naming the
  // address.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  return Error{command + " could not open " + address + ": " + describeWaitStatus(status)};
}

}  // namespace tolvany::shell::linux_backend::detail
