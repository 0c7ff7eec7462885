#include "shell/linux/x11_window_icon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace tolvany::shell::linux_backend {
namespace {

// A window can be gone by the time a request about it arrives; Xlib's default would end the
// process for that. Such errors are expected here and dropped, on purpose.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// The icon as _NET_WM_ICON holds it: width, height, then one 0xAARRGGBB value a pixel, rows from
// the top. Xlib takes 32-bit property values in longs.
std::vector<unsigned long> propertyValues(const app::IconImage& icon) {
  std::vector<unsigned long> values = {icon.width, icon.height};
  values.reserve(2 + icon.pixels.size() / 4);
  for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
    values.push_back(static_cast<unsigned long>(icon.pixels[i + 3]) << 24 |
                     static_cast<unsigned long>(icon.pixels[i]) << 16 |
                     static_cast<unsigned long>(icon.pixels[i + 1]) << 8 | icon.pixels[i + 2]);
  }
  return values;
}

}  // namespace

struct X11WindowIcon::Connection {
  Display* display;
  ::Window root;
  Atom iconAtom;
  Atom pidAtom;
  std::vector<unsigned long> icon;

  Connection(Display* opened, const app::IconImage& image)
      : display(opened),
        root(DefaultRootWindow(opened)),
        iconAtom(XInternAtom(opened, "_NET_WM_ICON", False)),
        pidAtom(XInternAtom(opened, "_NET_WM_PID", False)),
        icon(propertyValues(image)) {}
  ~Connection() { XCloseDisplay(display); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Up to `count` 32-bit values of a CARDINAL property; none when the window has no such
  // property or is gone.
  std::optional<std::vector<std::uint32_t>> cardinals(::Window window, Atom property,
                                                      long count) const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success) {
      return std::nullopt;
    }
    std::optional<std::vector<std::uint32_t>> values;
    if (type == XA_CARDINAL && format == 32 && data) {
      // Xlib hands the values over in longs, sign-extended: only the low 32 bits count.
      const long* longs = reinterpret_cast<const long*>(data);
      values.emplace(longs, longs + items);
      if (after != 0) values->push_back(0);  // longer than asked: cannot be equal
    }
    if (data) XFree(data);
    return values;
  }

  bool holdsIcon(::Window window) const {
    auto values = cardinals(window, iconAtom, static_cast<long>(icon.size()) + 1);
    if (!values || values->size() != icon.size()) return false;
    for (std::size_t i = 0; i < icon.size(); ++i) {
      if ((*values)[i] != static_cast<std::uint32_t>(icon[i])) return false;
    }
    return true;
  }
};

std::unique_ptr<X11WindowIcon> X11WindowIcon::watch(const app::IconImage& icon) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  XSetErrorHandler(&ignoreError);
  auto connection = std::make_unique<Connection>(display, icon);
  // Top-level windows are created as children of the root, also under a window manager that
  // later puts them into frames of its own.
  XSelectInput(display, connection->root, SubstructureNotifyMask);
  // Waits until the server has taken the selection: windows made from now on are all reported.
  XSync(display, False);
  return std::unique_ptr<X11WindowIcon>(new X11WindowIcon(std::move(connection)));
}

X11WindowIcon::X11WindowIcon(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11WindowIcon::~X11WindowIcon() = default;

void X11WindowIcon::setOwner(pid_t process) { owner_ = process; }

int X11WindowIcon::fd() const { return ConnectionNumber(connection_->display); }

void X11WindowIcon::follow(unsigned long window) {
  // Watching comes before looking: a change made in between is then reported, not missed.
  XSelectInput(connection_->display, window, PropertyChangeMask);
  look(window);
}

void X11WindowIcon::look(unsigned long window) {
  if (owner_ < 0) return;
  auto pid = connection_->cardinals(window, connection_->pidAtom, 1);
  if (!pid || pid->empty()) return;  // not named yet: the naming is reported later
  if (static_cast<pid_t>((*pid)[0]) != owner_) {
    XSelectInput(connection_->display, window, NoEventMask);
    return;
  }
  if (connection_->holdsIcon(window)) return;
  const auto& icon = connection_->icon;
  XChangeProperty(connection_->display, window, connection_->iconAtom, XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                  static_cast<int>(icon.size()));
}

void X11WindowIcon::handleEvents() {
  Display* display = connection_->display;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
      const XCreateWindowEvent& created = event.xcreatewindow;
      // Menus and pop-ups (override-redirect) carry no window icon.
      if (created.parent == connection_->root && !created.override_redirect) {
        follow(created.window);
      }
    } else if (event.type == PropertyNotify) {
      const XPropertyEvent& changed = event.xproperty;
      if (changed.atom == connection_->pidAtom || changed.atom == connection_->iconAtom) {
        look(changed.window);
      }
    }
  }
  XFlush(display);
}

}  // namespace tolvany::shell::linux_backend
