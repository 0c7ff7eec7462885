#pragma once

// Keeps what the program gives the browser's top-level X11 windows, whatever the browser writes
// over it: the program's icon (_NET_WM_ICON) on each of them, and the window's minimum size
// (in WM_NORMAL_HINTS) on the resizable ones. The browser sets an icon of its own on its windows,
// and again whenever its page's icon changes; it writes its own, much smaller minimum into the
// size hints whenever its idea of the window's minimum changes.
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
  // Connects to the X display and follows the top-level windows of the process `owner` (the
  // browser's, as its windows name it in _NET_WM_PID): those that exist already and those
  // created from now on. Each gets `icon` when there is one. None when there is no X display:
  // the windows then keep what the browser gives them.
  static std::unique_ptr<X11WindowKeeper> watch(std::optional<app::IconImage> icon, pid_t owner);

  ~X11WindowKeeper();
  X11WindowKeeper(const X11WindowKeeper&) = delete;
  X11WindowKeeper& operator=(const X11WindowKeeper&) = delete;

  // From now on, every resizable window of the owner (one whose size hints give a minimum and
  // that is not a dialog of another window) has a minimum of at least `width` × `height`
  // pixels, the window's whole area as the window system sees it.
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

// Whether WM_NORMAL_HINTS give a minimum size.
bool hasMinimumSize(std::span<const std::uint32_t> hints);

}  // namespace detail
}  // namespace tolvany::shell::linux_backend
