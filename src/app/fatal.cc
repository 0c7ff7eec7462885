#include "app/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace tolvany::app {
namespace {

// Owned by the thread itself; set once by nameCurrentThread.
thread_local std::string threadName;

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void nameCurrentThread(std::string_view name) { threadName.assign(name); }

std::string currentThreadName() {
  if (!threadName.empty()) return threadName;
  std::array<char, 64> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) == 0 && buffer[0] != 0) {
    return buffer.data();
  }
  return "<unnamed>";
}

void fatalStop(std::string_view message, std::source_location where) {
  std::string report = "thread '" + currentThreadName() + "' stopped at " + where.file_name() +
                       ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                       ":\n";
  report.append(message);
  report.push_back('\n');
  writeAll(STDERR_FILENO, report);
  std::abort();
}

}  // namespace tolvany::app
