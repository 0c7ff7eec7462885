#pragma once

// The executable's own icon as a plain image, for the windows created without an icon of their
// own. One implementation per platform folder (linux/ ...), chosen by CMake.

#include <optional>

#include "icon/icon_image.h"

namespace tolvany::icon {

// The icon the executable carries, at the system's icon size (32 × 32 when the system reports
// none). Any thread; touches no shared state. Never fails the start-up: on any failure it
// returns none, silently, and the window shows the platform's default icon.
std::optional<IconImage> loadDefaultWindowIcon();

}  // namespace tolvany::icon
