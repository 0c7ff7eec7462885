#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

namespace tolvany::app {

// The thread that builds the application definition: a fixed name and a stack of exactly
// 8 MiB, which the building needs while the main thread keeps a small stack.
inline constexpr std::string_view kDefinitionThreadName = "tolvany-shell-definition-builder";
inline constexpr std::size_t kDefinitionThreadStackSize = 8'388'608;
inline constexpr std::string_view kThreadStartFailed = "unable to create thread with 8MiB stack";

// Starts a thread the way pthread_create does; tests pass one that fails.
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

namespace detail {

// Runs `body` on the definition thread and waits for it to end. When the thread cannot be
// created this stops fatally with kThreadStartFailed, ": " and the system's error, reported at
// `where`. An exception escaping `body` stops fatally on the definition thread itself.
void runOnDefinitionThread(std::function<void()> body, ThreadStarter start,
                           std::source_location where);

}  // namespace detail

// Runs `build` on the definition thread and hands its result back by move. The caller's thread
// does nothing else meanwhile; nothing runs on both threads at once.
template <typename Build>
auto buildOnDefinitionThread(Build build, ThreadStarter start = &pthread_create,
                             std::source_location where = std::source_location::current()) {
  using Result = decltype(build());
  std::optional<Result> result;
  detail::runOnDefinitionThread([&] { result.emplace(build()); }, start, where);
  return std::move(*result);
}

}  // namespace tolvany::app
