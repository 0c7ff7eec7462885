#pragma once

// Gives the browser's windows the program's icon through the X11 _NET_WM_ICON property, and
// gives it back whenever something replaces it: the browser sets an icon of its own on its
// windows, and again whenever its page's icon changes.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/application_definition.h"

namespace tolvany::shell::linux_backend {

class X11WindowIcon {
 public:
  // Connects to the X display and gives the icon to the top-level windows of the process
  // `owner` (the browser's, as its windows name it in _NET_WM_PID): those that exist already
  // and those created from now on. None when there is no X display: the windows then keep the
  // icon the browser gives them.
  static std::unique_ptr<X11WindowIcon> watch(const app::IconImage& icon, pid_t owner);

  ~X11WindowIcon();
  X11WindowIcon(const X11WindowIcon&) = delete;
  X11WindowIcon& operator=(const X11WindowIcon&) = delete;

  // Readable when the X server has sent something; the caller then calls handleEvents.
  int fd() const;

  // Handles everything the X server has sent. Leaves nothing queued, so that waiting on fd()
  // again is right. False once the connection is lost (the display went away): the caller then
  // drops the watch, since fd() would stay readable for good.
  bool handleEvents();

 private:
  struct Connection;
  explicit X11WindowIcon(std::unique_ptr<Connection> connection);
  // Watches the windows' properties, then looks at them.
  void follow(std::span<const std::uint32_t> windows);
  // Gives the icon to those of the windows that are the owner's and lack it; stops watching
  // those of other processes.
  void look(std::span<const std::uint32_t> windows);

  std::unique_ptr<Connection> connection_;
};

}  // namespace tolvany::shell::linux_backend
