#pragma once

// Keeps what the program gives the browser's top-level X11 windows, whatever the browser writes
// over it: the program's icon (_NET_WM_ICON) on each of them, and the window's minimum size
// (in WM_NORMAL_HINTS) on the app window. The browser sets an icon of its own on its windows,
// and again whenever its page's icon changes; it writes its own size hints, with no minimum or a
// much smaller one, when it creates and maps the window and whenever its idea of the minimum
// changes.
//
// Owned by the window shell's backend, used on the loop thread only.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/application_definition.h"

namespace tolvany::shell::linux_backend {

class X11WindowKeeper {
 public:
  // The app window's minimum as the program knows it before the window exists: the page's
  // minimum and the width the window is opened at, both in logical pixels. The browser creates
  // the window at that width times its scale, which therefore tells the scale.
  struct LogicalMinimum {
    double width;
    double height;
    double openingWidth;
  };

  // Connects to the X display and follows the top-level windows of the process `owner` (the
  // browser's, as its windows name it in _NET_WM_PID): those that exist already and those
  // created from now on. Each gets `icon` when there is one. The app window, the first of them
  // that is a normal top-level window, gets `minimum` (at its scale) as soon as the browser names
  // its type, before the browser maps it. None when there is no X display: the windows then keep
  // what the browser gives them.
  static std::unique_ptr<X11WindowKeeper> watch(std::optional<app::IconImage> icon, pid_t owner,
                                                std::optional<LogicalMinimum> minimum = {});

  ~X11WindowKeeper();
  X11WindowKeeper(const X11WindowKeeper&) = delete;
  X11WindowKeeper& operator=(const X11WindowKeeper&) = delete;

  // From now on, the app window has a minimum of at least `width` × `height` pixels, the window's
  // whole area as the window system sees it (the page's minimum plus the browser's bars, at the
  // window's scale, as measured once the window shows). It raises the minimum worked out from
  // `watch`'s, which leaves out the bars (the browser shows them only to root) and takes the
  // scale from the window's first width.
  void keepMinimumSize(std::uint32_t width, std::uint32_t height);

  // Readable when the X server has sent something; the caller then calls handleEvents.
  int fd() const;

  // Handles everything the X server has sent. Leaves nothing queued, so that waiting on fd()
  // again is right. False once the connection is lost (the display went away): the caller then
  // drops the keeper, since fd() would stay readable for good.
  bool handleEvents();

 private:
  struct Connection;
  explicit X11WindowKeeper(std::unique_ptr<Connection> connection);
  // Watches the windows' properties, then looks at them.
  void follow(std::span<const std::uint32_t> windows);
  // Gives what is kept to those of the windows that are the owner's and lack it; stops watching
  // those of other processes.
  void look(std::span<const std::uint32_t> windows);

  std::unique_ptr<Connection> connection_;
};

namespace detail {

// WM_NORMAL_HINTS (the 18 values of WM_SIZE_HINTS, or an older, shorter list) with a minimum
// size of at least `width` × `height`; a larger minimum already there stays, as does every
// other field.
std::vector<std::uint32_t> withMinimumSize(std::span<const std::uint32_t> hints,
                                           std::uint32_t width, std::uint32_t height);

}  // namespace detail
}  // namespace tolvany::shell::linux_backend
