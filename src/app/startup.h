#pragma once

#include <functional>
#include <memory>
#include <source_location>

#include "app/application_definition.h"
#include "app/definition_thread.h"
#include "shell/backend.h"

namespace tolvany::app::detail {

// What `run` is made of, so that tests can replace the parts that reach outside.
struct StartupParts {
  ThreadStarter startThread = &pthread_create;
  // Builds the record; runs on the definition thread.
  std::function<ApplicationDefinition()> defineApplication{};
  // The platform's backend; made on the main thread.
  std::function<std::unique_ptr<shell::Backend>()> makeBackend = &shell::makePlatformBackend;
};

// The start-up road of `run`: builder with defaults and plug-ins, the record built on the
// definition thread, the application built and run on the calling (main) thread. Ends the
// process with the loop's exit code, or by a fatal stop.
[[noreturn]] void runWith(StartupParts parts);

}  // namespace tolvany::app::detail
