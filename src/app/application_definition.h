#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/stored_assets.h"

namespace tolvany::app {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// One window and its web view, as the window shell creates it.
struct WindowDefinition {
  std::string label;
  bool createdAtStart = true;
  std::string startPath;  // inside the application; "index.html" means the origin's root
  std::string title;
  LogicalSize innerSize;
  std::optional<LogicalSize> minInnerSize;
  std::optional<LogicalSize> maxInnerSize;
  std::string browserArguments;  // passed to the browser unchanged
  BackgroundThrottling backgroundThrottling = BackgroundThrottling::Throttle;
  bool zoomShortcuts = true;
  bool devtools = false;
  bool incognito = false;
  std::optional<std::string> dataFolder;
  bool useHttpsScheme = false;
  // Further settings of the window shell's defaults follow in the full record.
};

struct Identity {
  std::string productName;
  std::string mainExecutableName;
  std::string version;
  std::string identifier;
};

// The whole compiled-in configuration. Built once on the definition thread, then moved to
// the main thread and only read.
struct ApplicationDefinition {
  Identity identity;
  std::vector<WindowDefinition> windows;
  std::unique_ptr<assets::Assets> assets;  // owned; the stored files behind the interface
};

// Builds the record, taking ownership of the stored files. Does not fail in practice; a
// failure is fatal.
ApplicationDefinition buildApplicationDefinition(assets::StoredAssets assets);

}  // namespace tolvany::app
