#include "shell/linux/x11_window_keeper.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

namespace tolvany::shell::linux_backend {
namespace {

using Values = std::vector<std::uint32_t>;

// The icon as _NET_WM_ICON holds it: width, height, then one 0xAARRGGBB value a pixel, rows from
// the top.
std::vector<std::uint32_t> propertyValues(const app::IconImage& icon) {
  std::vector<std::uint32_t> values = {icon.width, icon.height};
  values.reserve(2 + icon.pixels.size() / 4);
  for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
    values.push_back(std::uint32_t{icon.pixels[i + 3]} << 24 | std::uint32_t{icon.pixels[i]} << 16 |
                     std::uint32_t{icon.pixels[i + 1]} << 8 | icon.pixels[i + 2]);
  }
  return values;
}

// A reply of libxcb, freed with free().
template <typename Reply>
struct Owned {
  Reply* reply;
  explicit Owned(Reply* r) : reply(r) {}
  ~Owned() { std::free(reply); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Reply* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

// A reply's 32-bit values of the property type `type`; empty when the property is missing, of
// another type, or the request failed (the window is gone, for one).
std::vector<std::uint32_t> values(xcb_connection_t* connection, xcb_get_property_cookie_t cookie,
                                  xcb_atom_t type = XCB_ATOM_CARDINAL) {
  xcb_generic_error_t* error = nullptr;
  Owned reply(xcb_get_property_reply(connection, cookie, &error));
  std::free(error);
  if (!reply || reply->type != type || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
  std::vector<std::uint32_t> result(values,
                                    values + xcb_get_property_value_length(reply.reply) / 4);
  if (reply->bytes_after != 0) result.push_back(0);  // longer than asked: never equal
  return result;
}

// WM_SIZE_HINTS: the flags come first; the minimum size is values 5 and 6.
constexpr std::uint32_t kMinimumSizeFlag = 1u << 4;
constexpr std::size_t kSizeHintsLength = 18;
constexpr std::size_t kMinimumWidth = 5;
constexpr std::size_t kMinimumHeight = 6;

xcb_atom_t internedAtom(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
  Owned reply(xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

struct X11WindowKeeper::Connection {
  xcb_connection_t* connection;
  pid_t owner;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t iconAtom = XCB_ATOM_NONE;
  xcb_atom_t pidAtom = XCB_ATOM_NONE;
  xcb_atom_t typeAtom = XCB_ATOM_NONE;
  xcb_atom_t normalTypeAtom = XCB_ATOM_NONE;
  std::vector<std::uint32_t> icon;  // empty: the windows keep the browser's icon
  std::optional<LogicalMinimum> logicalMinimum;
  // The app window's minimum in pixels: worked out from logicalMinimum once the app window is
  // known, or as measured (keepMinimumSize).
  std::optional<std::pair<std::uint32_t, std::uint32_t>> minimumSize;
  std::optional<xcb_window_t> appWindow;

  Connection(xcb_connection_t* opened, pid_t process, const std::optional<app::IconImage>& image,
             std::optional<LogicalMinimum> minimum)
      : connection(opened),
        owner(process),
        icon(image ? propertyValues(*image) : Values{}),
        logicalMinimum(minimum) {}
  ~Connection() { xcb_disconnect(connection); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool keepsMinimum() const { return logicalMinimum || minimumSize; }

  // Raises the app window's minimum in its size hints, keeping what else the browser wrote
  // there. The browser rewrites the hints by reading and changing them too, also in the moment
  // between a read of the keeper's and its write: the keeper reads and writes while it holds the
  // server, so that nothing the browser wrote is lost. Writing only what differs ends the
  // exchange: the change this write causes is looked at once more and then finds nothing to do.
  void keepMinimumOfAppWindow() {
    xcb_grab_server(connection);
    auto cookie = xcb_get_property(connection, 0, *appWindow, XCB_ATOM_WM_NORMAL_HINTS,
                                   XCB_ATOM_WM_SIZE_HINTS, 0, kSizeHintsLength);
    const auto hints = values(connection, cookie, XCB_ATOM_WM_SIZE_HINTS);
    const auto kept = detail::withMinimumSize(hints, minimumSize->first, minimumSize->second);
    if (kept != hints) replace(*appWindow, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, kept);
    xcb_ungrab_server(connection);
    xcb_flush(connection);
  }
  void watchEvents(xcb_window_t window, std::uint32_t mask) {
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
  }
  void replace(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const Values& given) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<std::uint32_t>(given.size()), given.data());
  }
};

std::unique_ptr<X11WindowKeeper> X11WindowKeeper::watch(std::optional<app::IconImage> icon,
                                                        pid_t owner,
                                                        std::optional<LogicalMinimum> minimum) {
  int screenNumber = 0;
  xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
  auto connection = std::make_unique<Connection>(opened, owner, icon, minimum);
  if (xcb_connection_has_error(opened)) return nullptr;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(opened));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  connection->root = screens.data->root;
  auto intern = [opened](std::string_view name) {
    return xcb_intern_atom(opened, 0, static_cast<std::uint16_t>(name.size()), name.data());
  };
  auto iconAtom = intern("_NET_WM_ICON");
  auto pidAtom = intern("_NET_WM_PID");
  auto typeAtom = intern("_NET_WM_WINDOW_TYPE");
  auto normalTypeAtom = intern("_NET_WM_WINDOW_TYPE_NORMAL");
  connection->iconAtom = internedAtom(opened, iconAtom);
  connection->pidAtom = internedAtom(opened, pidAtom);
  connection->typeAtom = internedAtom(opened, typeAtom);
  connection->normalTypeAtom = internedAtom(opened, normalTypeAtom);
  if (connection->iconAtom == XCB_ATOM_NONE || connection->pidAtom == XCB_ATOM_NONE ||
      connection->typeAtom == XCB_ATOM_NONE || connection->normalTypeAtom == XCB_ATOM_NONE) {
    return nullptr;
  }
  // Top-level windows are created as children of the root, also under a window manager that
  // later puts them into frames of its own. The server handles the selection before the list
  // of the root's children: a window is either in the list or reported as created.
  connection->watchEvents(connection->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  Owned tree(xcb_query_tree_reply(opened, xcb_query_tree(opened, connection->root), nullptr));
  auto keeper = std::unique_ptr<X11WindowKeeper>(new X11WindowKeeper(std::move(connection)));
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    keeper->follow(
        {children, static_cast<std::size_t>(xcb_query_tree_children_length(tree.reply))});
  }
  xcb_flush(opened);
  return keeper;
}

X11WindowKeeper::X11WindowKeeper(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11WindowKeeper::~X11WindowKeeper() = default;

int X11WindowKeeper::fd() const { return xcb_get_file_descriptor(connection_->connection); }

void X11WindowKeeper::keepMinimumSize(std::uint32_t width, std::uint32_t height) {
  connection_->minimumSize = std::pair{width, height};
  // A window already under a window manager's frame is no longer the root's child: the app
  // window is looked at by its id.
  if (auto app = connection_->appWindow) look({&*app, 1});
  xcb_flush(connection_->connection);
}

void X11WindowKeeper::follow(std::span<const std::uint32_t> windows) {
  // Watching comes before looking: a change made in between is then reported, not missed.
  for (std::uint32_t window : windows) {
    connection_->watchEvents(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
  }
  look(windows);
}

void X11WindowKeeper::look(std::span<const std::uint32_t> windows) {
  Connection& c = *connection_;
  // Until the app window is known, each window of the owner is asked whether it is the one.
  const bool seeking = c.keepsMinimum() && !c.appWindow;
  // Every request goes out before the first reply is awaited: one round trip for them all.
  struct Asked {
    xcb_get_property_cookie_t pid, icon, hints, type, transientFor;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Asked> cookies;
  cookies.reserve(windows.size());
  for (std::uint32_t window : windows) {
    Asked asked{};
    asked.pid = xcb_get_property(c.connection, 0, window, c.pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    if (!c.icon.empty()) {
      asked.icon = xcb_get_property(c.connection, 0, window, c.iconAtom, XCB_ATOM_CARDINAL, 0,
                                    static_cast<std::uint32_t>(c.icon.size() + 1));
    }
    // Only the app window's hints matter, and those of a window that may turn out to be it.
    const bool mayBeApp = seeking || c.appWindow == window;
    if (mayBeApp) {
      asked.hints = xcb_get_property(c.connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                     XCB_ATOM_WM_SIZE_HINTS, 0, kSizeHintsLength);
    }
    if (seeking) {
      asked.type = xcb_get_property(c.connection, 0, window, c.typeAtom, XCB_ATOM_ATOM, 0, 1);
      asked.transientFor = xcb_get_property(c.connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR,
                                            XCB_ATOM_WINDOW, 0, 1);
      asked.attributes = xcb_get_window_attributes(c.connection, window);
      asked.geometry = xcb_get_geometry(c.connection, window);
    }
    cookies.push_back(asked);
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const xcb_window_t window = windows[i];
    const auto pid = values(c.connection, cookies[i].pid);
    const auto icon = c.icon.empty() ? Values{} : values(c.connection, cookies[i].icon);
    const bool mayBeApp = seeking || c.appWindow == window;
    const auto hints =
        mayBeApp ? values(c.connection, cookies[i].hints, XCB_ATOM_WM_SIZE_HINTS) : Values{};
    Values type;
    bool transient = false;
    bool overrideRedirect = false;
    std::uint16_t width = 0;
    if (seeking) {
      type = values(c.connection, cookies[i].type, XCB_ATOM_ATOM);
      transient = !values(c.connection, cookies[i].transientFor, XCB_ATOM_WINDOW).empty();
      Owned attributes(
          xcb_get_window_attributes_reply(c.connection, cookies[i].attributes, nullptr));
      overrideRedirect = !attributes || attributes->override_redirect;
      Owned geometry(xcb_get_geometry_reply(c.connection, cookies[i].geometry, nullptr));
      width = geometry ? geometry->width : 0;
    }
    if (pid.empty()) continue;  // not named yet: the naming is reported later
    if (static_cast<pid_t>(pid[0]) != c.owner) {
      c.watchEvents(window, XCB_EVENT_MASK_NO_EVENT);
      continue;
    }
    if (!c.icon.empty() && icon != c.icon) {
      c.replace(window, c.iconAtom, XCB_ATOM_CARDINAL, c.icon);
    }
    // The app window is the browser's first normal top-level window: not a menu or pop-up
    // (override-redirect), not a dialog of another window, and named normal by its type, which
    // the browser gives its windows before it maps them (its hidden helper windows have none).
    // Windows it opens later are closed by the host and keep what the browser gives them.
    if (seeking && !c.appWindow && !overrideRedirect && !transient && !type.empty() &&
        type[0] == c.normalTypeAtom) {
      c.appWindow = window;
      if (!c.minimumSize) {
        const LogicalMinimum& m = *c.logicalMinimum;
        const double scale = width > 0 && m.openingWidth > 0 ? width / m.openingWidth : 1.0;
        c.minimumSize = std::pair{static_cast<std::uint32_t>(std::lround(m.width * scale)),
                                  static_cast<std::uint32_t>(std::lround(m.height * scale))};
      }
    }
    if (c.appWindow == window &&
        detail::withMinimumSize(hints, c.minimumSize->first, c.minimumSize->second) != hints) {
      c.keepMinimumOfAppWindow();
    }
  }
}

bool X11WindowKeeper::handleEvents() {
  xcb_connection_t* connection = connection_->connection;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    switch (event->response_type & 0x7f) {
      case XCB_CREATE_NOTIFY: {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        // Menus and pop-ups (override-redirect) are neither given an icon nor resized by hand.
        if (created->parent == connection_->root && !created->override_redirect) {
          follow({&created->window, 1});
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (changed->atom == connection_->pidAtom || changed->atom == connection_->iconAtom ||
            changed->atom == connection_->typeAtom || changed->atom == XCB_ATOM_WM_NORMAL_HINTS) {
          look({&changed->window, 1});
        }
        break;
      }
      default:
        // Errors (response type 0) are about windows gone between two requests: expected, and
        // dropped here on purpose. Other events are of no interest.
        break;
    }
    std::free(event);
  }
  xcb_flush(connection);
  return !xcb_connection_has_error(connection);
}

namespace detail {

std::vector<std::uint32_t> withMinimumSize(std::span<const std::uint32_t> hints,
                                           std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> kept(hints.begin(), hints.end());
  // Fields beyond an older, shorter list are zero and unflagged: the window system ignores them.
  if (kept.size() < kSizeHintsLength) kept.resize(kSizeHintsLength, 0);
  const bool had = hints.size() > kMinimumHeight && (hints[0] & kMinimumSizeFlag) != 0;
  kept[0] |= kMinimumSizeFlag;
  kept[kMinimumWidth] = had ? std::max(kept[kMinimumWidth], width) : width;
  kept[kMinimumHeight] = had ? std::max(kept[kMinimumHeight], height) : height;
  return kept;
}

}  // namespace detail
}  // namespace tolvany::shell::linux_backend
