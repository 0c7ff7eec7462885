#pragma once

#include "app/application_definition.h"
#include "assets/stored_assets.h"

namespace tolvany::app {

// The host's whole control flow: builds the application definition on its own thread, hands
// it to the window shell and runs the event loop on the calling thread, which must be the main
// thread. Never returns: the process ends with the loop's exit code (0 once the window is
// closed) or by a fatal stop.
[[noreturn]] void run();

// The definition thread's body: builds the record from the stored files.
ApplicationDefinition definitionThreadBody(assets::StoredAssets storedAssets);

}  // namespace tolvany::app
