#include "app/application_definition.h"

#include <utility>

#include "icon/default_window_icon.h"

namespace tolvany::app {
namespace {

constexpr std::string_view kProductName = "Tolvany";
constexpr std::string_view kVersion = "0.1.5";
constexpr std::string_view kIdentifier = "com.tolvany.app";
constexpr std::string_view kDevelopmentAddress = "http://localhost:1420";

// Keeps timers and rendering at full pace while the window is hidden, minimised or covered.
constexpr std::string_view kBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

// The compiled-in texts are checked when the program is built, so parsing them cannot fail
// while it runs.
static_assert(kBrowserArguments.size() == 174);
static_assert(detail::splitSemanticVersion(kVersion).has_value());
static_assert(detail::splitUrl(kDevelopmentAddress).has_value());

// The window shell's defaults (label "main", created at start, the root page, no zoom
// shortcuts, no developer tools, ...) with the five settings of this window's own.
WindowDefinition mainWindow() {
  WindowDefinition window;
  window.title = std::string(kProductName);
  window.innerSize = {480, 820};
  window.minInnerSize = LogicalSize{360, 560};
  window.browserArguments = std::string(kBrowserArguments);
  window.backgroundThrottling = BackgroundThrottling::Disabled;
  return window;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  const std::optional<detail::UrlParts> parts = detail::splitUrl(text);
  if (!parts) return std::nullopt;
  return Url{std::string(parts->scheme), std::string(parts->host), parts->port,
             std::string(parts->path)};
}

ApplicationDefinition buildApplicationDefinition(assets::StoredAssets assets) {
  ApplicationDefinition definition;
  definition.identity = Identity{std::string(kProductName), std::string(kProductName),
                                 std::string(kVersion), std::string(kIdentifier)};
  definition.windows.push_back(mainWindow());

  definition.build.developmentAddress = parseUrl(kDevelopmentAddress).value();
  definition.build.frontendFolder = "../dist";

  definition.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"};

  definition.assets = std::make_unique<assets::StoredAssets>(std::move(assets));

  // The one part allowed to fail: the record then holds no icon and start-up goes on.
  definition.defaultWindowIcon = icon::loadDefaultWindowIcon();

  definition.packageInfo = PackageInfo{
      .name = definition.identity.productName,
      .version = parseSemanticVersion(kVersion).value(),
      .authors = "Tolvany",
      .description = "Tolvany desktop app",
      .packageName = "desktop",
  };
  definition.capabilityGrants = capability::mainWindowCapability();
  return definition;
}

}  // namespace tolvany::app
