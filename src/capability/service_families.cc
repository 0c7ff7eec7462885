/*
 * Holds the fixed lists of commands the main window is granted in each service family and gathers
 * them into one table of ten families. Each list is a constexpr array of string views, and each
 * ServiceFamily's span points into one. All of them live in static storage, so the spans
 * serviceFamilies returns and the pointers findFamily hands out stay valid for the whole run.
 */
#include "capability/service_families.h"

#include <array>

namespace tolvany::capability {
namespace {

using namespace std::string_view_literals;

// Application details, and listeners for the application's notifications.
constexpr std::array kApplication = {
    "name"sv,
    "version"sv,
    "identifier"sv,
    "shell_version"sv,
    "bundle_type"sv,
    "supports_multiple_windows"sv,
    "register_listener"sv,
    "remove_listener"sv,
};

constexpr std::array kEvents = {"listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv};

// A name may recur across families ("new" is here, in menus and in the notification area); only
// the family part of the qualified name keeps them apart.
constexpr std::array kImages = {"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};

constexpr std::array kMenus = {
    "new"sv,
    "create_default"sv,
    "append"sv,
    "prepend"sv,
    "insert"sv,
    "remove"sv,
    "remove_at"sv,
    "items"sv,
    "get"sv,
    "popup"sv,
    "set_as_app_menu"sv,
    "set_as_window_menu"sv,
    "set_as_macos_windows_menu"sv,
    "set_as_macos_help_menu"sv,
    "text"sv,
    "set_text"sv,
    "is_enabled"sv,
    "set_enabled"sv,
    "is_checked"sv,
    "set_checked"sv,
    "set_accelerator"sv,
    "set_icon"sv,
};

constexpr std::array kPaths = {
    "resolve_directory"sv, "resolve"sv,  "normalize"sv, "join"sv,
    "dirname"sv,           "basename"sv, "extname"sv,   "is_absolute"sv,
};

constexpr std::array kResources = {"close"sv};

constexpr std::array kTray = {
    "new"sv,
    "get_by_id"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_menu"sv,
    "set_tooltip"sv,
    "set_title"sv,
    "set_visible"sv,
    "set_temp_dir"sv,
    "set_icon_as_template"sv,
    "set_menu_icons_as_template"sv,
    "set_show_menu_on_left_click"sv,
};

constexpr std::array kWebviews = {
    "get_all_webviews"sv,
    "webview_position"sv,
    "webview_size"sv,
    "toggle_devtools"sv,
};

// Reading the window's state and its monitors; the one change granted is toggling maximise.
constexpr std::array kWindows = {
    "get_all_windows"sv,
    "scale_factor"sv,
    "inner_position"sv,
    "outer_position"sv,
    "inner_size"sv,
    "outer_size"sv,
    "title"sv,
    "theme"sv,
    "is_fullscreen"sv,
    "is_minimized"sv,
    "is_maximized"sv,
    "is_focused"sv,
    "is_decorated"sv,
    "is_resizable"sv,
    "is_maximizable"sv,
    "is_minimizable"sv,
    "is_closable"sv,
    "is_visible"sv,
    "is_enabled"sv,
    "is_always_on_top"sv,
    "current_monitor"sv,
    "primary_monitor"sv,
    "available_monitors"sv,
    "monitor_from_point"sv,
    "cursor_position"sv,
    "activity_name"sv,
    "scene_identifier"sv,
    "toggle_maximize"sv,
};

// Opening a file path is the link opener's third operation, and is not granted.
constexpr std::array kOpener = {kOpenUrlCommand, "reveal_item_in_dir"sv};

// serviceFamilies yields the families in this order. findFamily returns the first family with a
// given name, so a repeated name would hide the later family.
constexpr std::array kFamilies = {
    ServiceFamily{"app", "application", kApplication},
    ServiceFamily{"event", "events", kEvents},
    ServiceFamily{"image", "images", kImages},
    ServiceFamily{"menu", "menus", kMenus},
    ServiceFamily{"path", "paths", kPaths},
    ServiceFamily{"resources", "host resources", kResources},
    ServiceFamily{"tray", "notification area", kTray},
    ServiceFamily{"webview", "web views", kWebviews},
    ServiceFamily{"window", "windows", kWindows},
    ServiceFamily{kOpenerFamily, "link opener", kOpener},
};

}  // namespace

// The array converts to a span over all ten entries without copying them.
std::span<const ServiceFamily> serviceFamilies() { return kFamilies; }

// A linear search over ten entries that compares whole names case-sensitively, so "Opener" finds
// nothing.
const ServiceFamily* findFamily(std::string_view name) {
  for (const ServiceFamily& family : kFamilies) {
    if (family.name == name) return &family;
  }
  // Reached for any name not in the table, "shell" for instance.
  return nullptr;
}

}  // namespace tolvany::capability
