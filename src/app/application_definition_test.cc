/*
 * Checks the record that buildApplicationDefinition returns, and the address parser it relies on.
 * Each fixture test builds a fresh record from a one-page file table, then compares the identity,
 * the single window, the security settings, the build and packaging data, the window icon and the
 * owned assets against fixed values. The parameterised suite feeds parseUrl one address per row
 * and expects either its parts or none.
 */
#include "app/application_definition.h"

#include <gtest/gtest.h>

#include "assets/test_table.h"
#include "icon/default_window_icon.h"

namespace tolvany::app {
namespace {

class BuildApplicationDefinition : public ::testing::Test {
 protected:
  // Passes two script hashes along with the table's files, so the assets test can check that
  // scriptHashes gives them back unchanged and in the same order.
  static ApplicationDefinition build(const assets::testing::TestTable& table) {
    return buildApplicationDefinition(table.assets({"'sha256-w'", "'sha256-b'"}));
  }
  // One page at the root path, which is the file the window's startPath names.
  static assets::testing::TestTable pageTable() {
    assets::testing::TestTable table;
    table.addFile("/index.html", "<!doctype html>");
    return table;
  }
};

TEST_F(BuildApplicationDefinition, HoldsTheIdentity) {
  const auto table = pageTable();
  const ApplicationDefinition definition = build(table);
  EXPECT_EQ(definition.identity.productName, "Tolvany");
  // The product name doubles as the executable name because the builder passes kProductName for
  // both fields.
  EXPECT_EQ(definition.identity.mainExecutableName, "Tolvany");
  EXPECT_EQ(definition.identity.version, "0.1.5");
  EXPECT_EQ(definition.identity.identifier, "com.tolvany.app");
}

TEST_F(BuildApplicationDefinition, HoldsTheMainWindowAlone) {
  const auto table = pageTable();
  const ApplicationDefinition definition = build(table);
  ASSERT_EQ(definition.windows.size(), 1u);
  const WindowDefinition& window = definition.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_TRUE(window.createdAtStart);
  EXPECT_EQ(window.startPath, "index.html");
  EXPECT_EQ(window.title, "Tolvany");
  EXPECT_EQ(window.innerSize.width, 480);
  EXPECT_EQ(window.innerSize.height, 820);
  ASSERT_TRUE(window.minInnerSize);
  EXPECT_EQ(window.minInnerSize->width, 360);
  EXPECT_EQ(window.minInnerSize->height, 560);
  EXPECT_FALSE(window.maxInnerSize);
  EXPECT_EQ(window.browserArguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--disable-background-timer-throttling --disable-renderer-backgrounding "
            "--disable-backgrounding-occluded-windows");
  // The same length the static_assert in the definition file checks, so the text and that
  // compile-time count cannot drift apart without one of them failing.
  EXPECT_EQ(window.browserArguments.size(), 174u);
  EXPECT_EQ(window.backgroundThrottling, BackgroundThrottling::Disabled);
  EXPECT_FALSE(window.zoomShortcuts);
  EXPECT_FALSE(window.devtools);
}

TEST_F(BuildApplicationDefinition, LeavesTheOtherWindowSettingsAtTheShellsDefaults) {
  const auto table = pageTable();
  const WindowDefinition window = build(table).windows.at(0);
  // Placed by the system, a normal sizable window, shown, focused and on the taskbar.
  EXPECT_FALSE(window.position);
  EXPECT_FALSE(window.centered);
  EXPECT_FALSE(window.preventOverflowMargin);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_FALSE(window.fullscreen || window.maximized);
  EXPECT_TRUE(window.visible && window.focused && window.focusable);
  EXPECT_TRUE(window.decorations && window.shadow);
  EXPECT_FALSE(window.transparent || window.alwaysOnTop || window.alwaysOnBottom ||
               window.visibleOnAllWorkspaces || window.contentProtected || window.skipTaskbar);
  EXPECT_FALSE(window.theme || window.parent || window.backgroundColor || window.icon);
  // The web view: a persistent profile in WebViewDataFolder on the plain-http page origin.
  EXPECT_FALSE(window.incognito);
  EXPECT_FALSE(window.dataFolder);
  EXPECT_FALSE(window.useHttpsScheme);
  EXPECT_FALSE(window.javascriptDisabled);
  EXPECT_FALSE(window.userAgent || window.proxyUrl);
  EXPECT_TRUE(window.dragDropHandler && window.generalAutofill);
  EXPECT_FALSE(window.browserExtensions);
  EXPECT_EQ(window.scrollBarStyle, ScrollBarStyle::Default);
  EXPECT_FALSE(window.windowClassName || window.withoutRedirectionBitmap);
  EXPECT_TRUE(window.windowEffects.empty());
  EXPECT_TRUE(window.otherSystems == OtherSystemsWindowSettings{});
}

TEST_F(BuildApplicationDefinition, SetsOnlyFiveWindowSettingsAwayFromTheShellsDefaults) {
  const auto table = pageTable();
  const WindowDefinition defaults;
  WindowDefinition window = build(table).windows.at(0);
  // Each of the five must really differ from the default, or putting it back below would prove
  // nothing.
  EXPECT_NE(window.title, defaults.title);
  EXPECT_NE(window.innerSize, defaults.innerSize);
  EXPECT_NE(window.minInnerSize, defaults.minInnerSize);
  EXPECT_NE(window.browserArguments, defaults.browserArguments);
  EXPECT_NE(window.backgroundThrottling, defaults.backgroundThrottling);
  window.title = defaults.title;
  window.innerSize = defaults.innerSize;
  window.minInnerSize = defaults.minInnerSize;
  window.browserArguments = defaults.browserArguments;
  window.backgroundThrottling = defaults.backgroundThrottling;
  // With the five settings put back, the defaulted operator== compares every member, otherSystems
  // included, so any further setting that mainWindow changes makes this fail without a test having
  // to name it.
  EXPECT_TRUE(window == defaults);
}

// The builder never assigns the security member, so each field keeps its member initialiser.
TEST_F(BuildApplicationDefinition, ConfiguresNoSecurityMeasures) {
  const auto table = pageTable();
  const SecuritySettings security = build(table).security;
  EXPECT_FALSE(security.contentSecurityPolicy);
  EXPECT_FALSE(security.developmentContentSecurityPolicy);
  EXPECT_FALSE(security.freezePrototype);
  EXPECT_FALSE(security.isolatedBridge);
  EXPECT_TRUE(security.extraHeaders.empty());
  EXPECT_FALSE(security.serveLocalFiles);
  EXPECT_FALSE(security.globalScriptInterface);
}

TEST_F(BuildApplicationDefinition, RecordsBuildPackagingAndPackageInformation) {
  const auto table = pageTable();
  const ApplicationDefinition definition = build(table);
  EXPECT_EQ(definition.build.developmentAddress, (Url{"http", "localhost", 1420, "/"}));
  EXPECT_EQ(definition.build.frontendFolder, "../dist");
  EXPECT_FALSE(definition.build.beforeBuildCommand || definition.build.runner ||
               definition.build.features);
  EXPECT_EQ(
      definition.packaging.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(definition.packaging.webViewInstallMode, WebViewInstallMode::DownloadBootstrapper);
  EXPECT_TRUE(definition.packaging.webViewInstallSilent);
  EXPECT_TRUE(definition.pluginSettings.empty());
  EXPECT_EQ(definition.packageInfo.name, "Tolvany");
  // The text "0.1.5" as parseSemanticVersion gives it, with empty strings in the last two fields.
  EXPECT_EQ(definition.packageInfo.version, (SemanticVersion{0, 1, 5, "", ""}));
  EXPECT_EQ(definition.packageInfo.authors, "Tolvany");
  EXPECT_EQ(definition.packageInfo.description, "Tolvany desktop app");
  EXPECT_EQ(definition.packageInfo.packageName, "desktop");
  EXPECT_FALSE(definition.pluginGlobalScripts || definition.trayIcon);
  // The main window's grant, whose content the capability tests check.
  ASSERT_TRUE(definition.capabilityGrants);
  // Only the count is checked here: 94 allowed entries from capability::mainWindowCapability.
  EXPECT_EQ(definition.capabilityGrants->allowed.size(), 94u);
}

TEST_F(BuildApplicationDefinition, CarriesTheDefaultWindowIconAsTheLoaderGivesIt) {
  const auto table = pageTable();
  const ApplicationDefinition definition = build(table);
  // Where this test program carries the icon images (on Linux it always does), the record holds
  // the whole image; elsewhere none, and the record is built all the same.
  EXPECT_EQ(definition.defaultWindowIcon, icon::loadDefaultWindowIcon());
  if (!definition.defaultWindowIcon) return;
  const IconImage& icon = *definition.defaultWindowIcon;
  EXPECT_EQ(icon.width, icon.height);
  EXPECT_GE(icon.width, 16u);
  // Four bytes per pixel, counted in std::size_t; a 32 by 32 image would need 4096 bytes.
  EXPECT_EQ(icon.pixels.size(), std::size_t{icon.width} * icon.height * 4);
}

TEST_F(BuildApplicationDefinition, OwnsTheStoredAssetsBehindTheInterface) {
  const auto table = pageTable();
  const ApplicationDefinition definition = build(table);
  ASSERT_TRUE(definition.assets);
  // The record holds the files only behind the Assets interface, so reading through that pointer
  // shows they were moved in whole.
  EXPECT_EQ(definition.assets->get("/index.html"), assets::testing::bytesOf("<!doctype html>"));
  EXPECT_EQ(definition.assets->scriptHashes("/index.html"),
            (std::vector<std::string>{"'sha256-w'", "'sha256-b'"}));
}

struct UrlRow {
  std::string text;
  std::optional<Url> url;
};

// Prints only the address text, so test listings and failure messages name each row by its input.
void PrintTo(const UrlRow& row, std::ostream* os) { *os << ::testing::PrintToString(row.text); }

class ParseUrl : public ::testing::TestWithParam<UrlRow> {};

TEST_P(ParseUrl, GivesItsPartsOrNone) { EXPECT_EQ(parseUrl(GetParam().text), GetParam().url); }

// The rows walk splitUrl's checks in turn: no "://" at all, nothing after "://", a port with an
// empty host, an empty port, 65536 above 65535, a letter in the port, '@' outside the host
// characters, an empty scheme, a scheme starting with a digit, and a space in the path. 65535 with
// a numeric host is the largest port accepted.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseUrl,
    ::testing::Values(
        UrlRow{"http://localhost:1420", Url{"http", "localhost", 1420, "/"}},
        UrlRow{"https://a.example/x/y", Url{"https", "a.example", std::nullopt, "/x/y"}},
        UrlRow{"http://127.0.0.1:65535/", Url{"http", "127.0.0.1", 65535, "/"}},
        UrlRow{"localhost:1420", std::nullopt}, UrlRow{"http://", std::nullopt},
        UrlRow{"http://:1420", std::nullopt}, UrlRow{"http://host:", std::nullopt},
        UrlRow{"http://host:65536", std::nullopt}, UrlRow{"http://host:14a0", std::nullopt},
        UrlRow{"http://us@host", std::nullopt}, UrlRow{"://host", std::nullopt},
        UrlRow{"1http://host", std::nullopt}, UrlRow{"http://host/a b", std::nullopt}));

}  // namespace
}  // namespace tolvany::app
