/*
 * Keeps each thread's report name in thread-local storage and builds the fatal report from that
 * name, the source position and the message.
 */
#include <pthread.h>

#include <array>
#include <string>

#include "app/fatal.h"

namespace tolvany::app {
namespace {

// Owned by the thread itself; set once by nameCurrentThread.
thread_local std::string threadName;

}  // namespace

void nameCurrentThread(std::string_view name) { threadName.assign(name); }

std::string currentThreadName() {
  if (!threadName.empty()) return threadName;
  std::array<char, 64> buffer{};
  // Falls back to the system's thread name, and then to "<unnamed>" when that call fails or
  // returns an empty name.
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) == 0 && buffer[0] != 0) {
    return buffer.data();
  }
  return "<unnamed>";
}

namespace detail {

std::string fatalReport(std::string_view message, const std::source_location& where) {
  std::string report = "thread '" + currentThreadName() + "' stopped at " + where.file_name() +
                       ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                       ":\n";
  report.append(message);
  report.push_back('\n');
  return report;
}

}  // namespace detail
}  // namespace tolvany::app
