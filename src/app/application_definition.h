#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/semver.h"
#include "assets/assets.h"
#include "assets/stored_assets.h"
#include "capability/capability_grants.h"
#include "icon/icon_image.h"

namespace tolvany::app {

struct LogicalSize {
  double width = 0;
  double height = 0;

  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;

  bool operator==(const LogicalPosition&) const = default;
};

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;

  bool operator==(const Rgba&) const = default;
};

using icon::IconImage;

enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class Theme { Light, Dark };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// Settings that only other systems' windows and web views honour; held at their defaults.
struct OtherSystemsWindowSettings {
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> windowButtonsPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataStoreIdentifier;
  std::optional<std::string> activityName;
  std::optional<std::string> sceneIdentifier;
  bool limitNavigationToAppBoundDomains = false;

  bool operator==(const OtherSystemsWindowSettings&) const = default;
};

// One window and its web view, as the window shell creates it. The member initialisers are the
// window shell's defaults.
struct WindowDefinition {
  std::string label = "main";
  bool createdAtStart = true;
  std::string startPath = "index.html";  // inside the application; "index.html" is the root
  std::string title;
  LogicalSize innerSize;
  std::optional<LogicalSize> minInnerSize;
  std::optional<LogicalSize> maxInnerSize;
  std::optional<LogicalPosition> position;  // none: the system places the window
  bool centered = false;
  // Keeps the window inside the monitor's work area, this far from its edges; none: off.
  std::optional<LogicalSize> preventOverflowMargin;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool alwaysOnBottom = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassName;
  std::optional<Theme> theme;              // none: the system's setting applies
  std::optional<std::string> parent;       // label of a parent window; none: top level
  std::vector<std::string> windowEffects;  // backdrop materials by name
  std::optional<Rgba> backgroundColor;
  bool withoutRedirectionBitmap = false;
  std::string browserArguments;  // passed to the browser unchanged
  BackgroundThrottling backgroundThrottling = BackgroundThrottling::Throttle;
  std::optional<std::string> userAgent;
  std::optional<std::string> proxyUrl;
  bool incognito = false;
  std::optional<std::string> dataFolder;  // none: WebViewDataFolder
  bool useHttpsScheme = false;
  bool javascriptDisabled = false;
  bool dragDropHandler = true;  // the window shell handles files dropped on the window
  bool zoomShortcuts = false;
  bool browserExtensions = false;
  bool generalAutofill = true;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  bool devtools = false;          // not set: the web view's developer tools are off
  std::optional<IconImage> icon;  // none: the default window icon applies
  OtherSystemsWindowSettings otherSystems;

  bool operator==(const WindowDefinition&) const = default;
};

struct Identity {
  std::string productName;
  std::string mainExecutableName;
  std::string version;
  std::string identifier;
};

struct SecuritySettings {
  std::optional<std::string> contentSecurityPolicy;
  std::optional<std::string> developmentContentSecurityPolicy;
  bool freezePrototype = false;
  bool isolatedBridge = false;  // no isolating frame between the page and the host bridge
  std::map<std::string, std::string> extraHeaders;  // added to served files; none
  bool serveLocalFiles = false;                     // serving local files to the page by path
  bool globalScriptInterface = false;               // the host's services as a page global
};

// A parsed absolute address: scheme "://" host [":" port] [path].
struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // "/" when the address names none

  bool operator==(const Url&) const = default;
};

// Parses an absolute http(s)-style address; none for anything else.
std::optional<Url> parseUrl(std::string_view text);

// Recorded for the record's completeness; nothing reads them while the program runs.
struct BuildSettings {
  Url developmentAddress;
  std::filesystem::path frontendFolder;
  std::optional<std::string> beforeDevelopmentCommand;
  std::optional<std::string> beforeBuildCommand;
  std::optional<std::string> beforePackagingCommand;
  std::optional<std::string> runner;
  std::optional<std::vector<std::string>> features;
};

enum class WebViewInstallMode { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, Skip };

struct PackagingSettings {
  std::vector<std::string> icons;
  WebViewInstallMode webViewInstallMode = WebViewInstallMode::DownloadBootstrapper;
  bool webViewInstallSilent = true;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string packageName;
};

// The resolved grants of what the page may call (capability/capability_grants.h).
using CapabilityGrants = capability::CapabilityGrants;

// The whole compiled-in configuration. Built once on the definition thread, then moved to
// the main thread and only read.
struct ApplicationDefinition {
  Identity identity;
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  std::optional<CapabilityGrants> capabilityGrants;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, nlohmann::json> pluginSettings;  // by plug-in name
  PackageInfo packageInfo;
  std::optional<IconImage> defaultWindowIcon;
  std::unique_ptr<assets::Assets> assets;  // owned; the stored files behind the interface
  std::optional<std::vector<std::string>> pluginGlobalScripts;
  std::optional<std::string> trayIcon;  // none: no tray service is added
};

// Builds the record, taking ownership of the stored files. Does not fail in practice; a
// failure is fatal.
ApplicationDefinition buildApplicationDefinition(assets::StoredAssets assets);

namespace detail {

struct UrlParts {
  std::string_view scheme;
  std::string_view host;
  std::optional<std::uint16_t> port;
  std::string_view path;
};

constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of an address, as views into `text`; usable at compile time.
constexpr std::optional<UrlParts> splitUrl(std::string_view text) {
  UrlParts parts;
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == 0 || schemeEnd == std::string_view::npos) return std::nullopt;
  parts.scheme = text.substr(0, schemeEnd);
  if (!isAsciiLetter(parts.scheme.front())) return std::nullopt;
  for (char c : parts.scheme) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  text.remove_prefix(schemeEnd + 3);

  const std::size_t authorityEnd = text.find('/');
  std::string_view authority = text.substr(0, authorityEnd);
  parts.path = authorityEnd == std::string_view::npos ? "/" : text.substr(authorityEnd);
  for (char c : parts.path) {
    if (c <= ' ' || c == 0x7F) return std::nullopt;
  }

  const std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : port) {
      if (!isAsciiDigit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    parts.port = static_cast<std::uint16_t>(value);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '-' && c != '.') return std::nullopt;
  }
  parts.host = authority;
  return parts;
}

}  // namespace detail
}  // namespace tolvany::app
