/*
 * Writes the fatal report to standard error, then calls std::abort.
 */
#include "app/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tolvany::app {
namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal can interrupt write, and write can take only part of the bytes; the loop retries
      // both cases until every byte is written.
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void fatalStop(std::string_view message, std::source_location where) {
  writeAll(STDERR_FILENO, detail::fatalReport(message, where));
  std::abort();
}

}  // namespace tolvany::app
