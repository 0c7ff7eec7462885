/*
 * Hands detail::runWith a definition step that builds the record from the built-in stored files.
 */
#include "app/run.h"

#include <utility>

#include "app/startup.h"

namespace tolvany::app {

ApplicationDefinition definitionThreadBody(assets::StoredAssets storedAssets) {
  return buildApplicationDefinition(std::move(storedAssets));
}

void run() {
  detail::runWith({
      .defineApplication =
          [storedAssets = assets::builtInStoredAssets()]() mutable {
            // The init-capture fetches the assets when run starts; mutable lets this call move
            // them into the builder.
            return definitionThreadBody(std::move(storedAssets));
          },
  });
}

}  // namespace tolvany::app
