#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace tolvany::app {

// Names the calling thread for fatal reports only: the system's name of the main thread is the
// process's name, which stays. Call once, at the start of the thread.
void nameCurrentThread(std::string_view name);

// The calling thread's name as fatal reports give it: the name set above, else the system's
// thread name.
std::string currentThreadName();

// The host's one way to fail: writes one report (thread name, source position, message) to
// standard error in a single write, then ends the process at once: std::abort() on Linux, the
// system's fail-fast with the fatal-exit code on Windows. Nothing is unwound and no exit handler
// runs. Safe to call from any thread.
[[noreturn]] void fatalStop(std::string_view message,
                            std::source_location where = std::source_location::current());

namespace detail {

// The one report of a fatal stop: "thread '<name>' stopped at <file>:<line>:<column>:", a line
// break, the message and a line break.
std::string fatalReport(std::string_view message, const std::source_location& where);

}  // namespace detail

}  // namespace tolvany::app
