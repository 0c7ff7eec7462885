#pragma once

// Gives the browser's windows the program's icon through the X11 _NET_WM_ICON property, and
// gives it back whenever something replaces it: the browser sets an icon of its own on its
// windows, and again whenever its page's icon changes.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/application_definition.h"

namespace tolvany::shell::linux_backend {

class X11WindowIcon {
 public:
  // Connects to the X display and watches for top-level windows created from now on. None when
  // there is no X display: the windows then keep the icon the browser gives them.
  static std::unique_ptr<X11WindowIcon> watch(const app::IconImage& icon);

  ~X11WindowIcon();
  X11WindowIcon(const X11WindowIcon&) = delete;
  X11WindowIcon& operator=(const X11WindowIcon&) = delete;

  // The process whose windows get the icon (the browser's, as its windows name it in
  // _NET_WM_PID). Before it is known, no window gets the icon.
  void setOwner(pid_t process);

  // Readable when the X server has sent something; the caller then calls handleEvents.
  int fd() const;

  // Handles everything the X server has sent. Leaves nothing queued, so that waiting on fd()
  // again is right. False once the connection is lost (the display went away): the caller then
  // drops the watch, since fd() would stay readable for good.
  bool handleEvents();

 private:
  struct Connection;
  explicit X11WindowIcon(std::unique_ptr<Connection> connection);
  void follow(std::uint32_t window);
  void look(std::uint32_t window);

  std::unique_ptr<Connection> connection_;
  pid_t owner_ = -1;
};

}  // namespace tolvany::shell::linux_backend
