#include "shell/linux/x11_window_keeper.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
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
  std::vector<std::uint32_t> icon;  // empty: the windows keep the browser's icon
  std::optional<std::pair<std::uint32_t, std::uint32_t>> minimumSize;
  std::vector<xcb_window_t> owned;  // the owner's windows seen so far

  Connection(xcb_connection_t* opened, pid_t process, const std::optional<app::IconImage>& image)
      : connection(opened), owner(process), icon(image ? propertyValues(*image) : Values{}) {}
  ~Connection() { xcb_disconnect(connection); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void watchEvents(xcb_window_t window, std::uint32_t mask) {
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
  }
  void replace(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const Values& given) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<std::uint32_t>(given.size()), given.data());
  }
};

std::unique_ptr<X11WindowKeeper> X11WindowKeeper::watch(std::optional<app::IconImage> icon,
                                                        pid_t owner) {
  int screenNumber = 0;
  xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
  auto connection = std::make_unique<Connection>(opened, owner, icon);
  if (xcb_connection_has_error(opened)) return nullptr;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(opened));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  connection->root = screens.data->root;
  auto iconAtom = xcb_intern_atom(opened, 0, std::strlen("_NET_WM_ICON"), "_NET_WM_ICON");
  auto pidAtom = xcb_intern_atom(opened, 0, std::strlen("_NET_WM_PID"), "_NET_WM_PID");
  connection->iconAtom = internedAtom(opened, iconAtom);
  connection->pidAtom = internedAtom(opened, pidAtom);
  if (connection->iconAtom == XCB_ATOM_NONE || connection->pidAtom == XCB_ATOM_NONE) {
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
  // A window already under a window manager's frame is no longer the root's child: the owner's
  // windows are looked at from the list of those seen.
  auto owned = connection_->owned;
  look(owned);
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
  const auto& minimum = c.minimumSize;
  // Every request goes out before the first reply is awaited: one round trip for them all.
  struct Asked {
    xcb_get_property_cookie_t pid, icon, hints, transientFor;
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
    if (minimum) {
      asked.hints = xcb_get_property(c.connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                     XCB_ATOM_WM_SIZE_HINTS, 0, kSizeHintsLength);
      asked.transientFor = xcb_get_property(c.connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR,
                                            XCB_ATOM_WINDOW, 0, 1);
    }
    cookies.push_back(asked);
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto pid = values(c.connection, cookies[i].pid);
    const auto icon = c.icon.empty() ? Values{} : values(c.connection, cookies[i].icon);
    const auto hints =
        minimum ? values(c.connection, cookies[i].hints, XCB_ATOM_WM_SIZE_HINTS) : Values{};
    const bool transient =
        minimum && !values(c.connection, cookies[i].transientFor, XCB_ATOM_WINDOW).empty();
    if (pid.empty()) continue;  // not named yet: the naming is reported later
    if (static_cast<pid_t>(pid[0]) != c.owner) {
      c.watchEvents(windows[i], XCB_EVENT_MASK_NO_EVENT);
      continue;
    }
    if (std::find(c.owned.begin(), c.owned.end(), windows[i]) == c.owned.end()) {
      c.owned.push_back(windows[i]);
    }
    if (!c.icon.empty() && icon != c.icon) {
      c.replace(windows[i], c.iconAtom, XCB_ATOM_CARDINAL, c.icon);
    }
    // Writing only what differs ends the exchange: the change this write causes is looked at
    // once more and then finds nothing to do.
    if (minimum && !transient && detail::hasMinimumSize(hints)) {
      auto kept = detail::withMinimumSize(hints, minimum->first, minimum->second);
      if (kept != hints)
        c.replace(windows[i], XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, kept);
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
            changed->atom == XCB_ATOM_WM_NORMAL_HINTS) {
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

bool hasMinimumSize(std::span<const std::uint32_t> hints) {
  return hints.size() > kMinimumHeight && (hints[0] & kMinimumSizeFlag) != 0;
}

std::vector<std::uint32_t> withMinimumSize(std::span<const std::uint32_t> hints,
                                           std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> kept(hints.begin(), hints.end());
  // Fields beyond an older, shorter list are zero and unflagged: the window system ignores them.
  if (kept.size() < kSizeHintsLength) kept.resize(kSizeHintsLength, 0);
  const bool had = hasMinimumSize(hints);
  kept[0] |= kMinimumSizeFlag;
  kept[kMinimumWidth] = had ? std::max(kept[kMinimumWidth], width) : width;
  kept[kMinimumHeight] = had ? std::max(kept[kMinimumHeight], height) : height;
  return kept;
}

}  // namespace detail
}  // namespace tolvany::shell::linux_backend
