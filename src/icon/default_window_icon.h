#pragma once

// The default window icon: the executable's own icon as a plain RGBA image, for the windows that
// name no icon of their own. The platform's loader sits in its own folder, chosen by CMake.

#include <optional>

#include "app/application_definition.h"

namespace tolvany::icon {

// Loads the icon at the system's icon size. Called once, on the definition thread. Never fails
// the start-up: any failure gives none, and the window shows the platform's default icon.
std::optional<app::IconImage> loadDefaultWindowIcon();

}  // namespace tolvany::icon
