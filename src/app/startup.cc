#include "app/startup.h"

#include <string>
#include <utility>
#include <variant>

#include "app/fatal.h"
#include "opener/link_opener.h"
#include "shell/window_shell.h"

namespace tolvany::app::detail {
namespace {

// The host's plug-ins, registered once on the builder before the record is built: the link
// opener, its one plug-in.
void registerPlugins(shell::Builder& builder) {
  builder.addPlugin(std::make_unique<opener::LinkOpener>());
}

}  // namespace

void runWith(StartupParts parts) {
  nameCurrentThread("main");
  auto builder = shell::Builder::withDefaults();
  registerPlugins(builder);

  auto definition = buildOnDefinitionThread(std::move(parts.defineApplication), parts.startThread);

  auto built = shell::build(std::move(builder), std::move(definition), parts.makeBackend());
  if (auto* error = std::get_if<shell::Error>(&built)) {
    fatalStop(std::string(shell::kBuildOrRunFailed) + ": " + error->description);
  }
  // The host's handler of the loop's events does nothing.
  std::get<shell::Application>(built).run([](const shell::RunEvent&) {});
}

}  // namespace tolvany::app::detail
