#include "icon/default_window_icon.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "icon/linux/icon_16_png.h"
#include "icon/linux/icon_24_png.h"
#include "icon/linux/icon_256_png.h"
#include "icon/linux/icon_32_png.h"
#include "icon/linux/icon_48_png.h"
#include "icon/linux/icon_64_png.h"
#include "icon/linux/icon_loader.h"

namespace tolvany::icon {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view file) {
  return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// As a Windows executable carries its icon group, this one carries these images.
const std::array<detail::IconFile, 6> kIconFiles = {{
    {16, bytesOf(embedded::kIcon16Png)},
    {24, bytesOf(embedded::kIcon24Png)},
    {32, bytesOf(embedded::kIcon32Png)},
    {48, bytesOf(embedded::kIcon48Png)},
    {64, bytesOf(embedded::kIcon64Png)},
    {256, bytesOf(embedded::kIcon256Png)},
}};

// The system's icon size on Linux: the largest icon the X11 window manager asks for in the
// WM_ICON_SIZE property of the root window (the ICCCM's way to say it: minimum width and height,
// maximum width and height, steps). Most window managers set none, and without an X display
// there is none either: then the size counts as unreported.
detail::IconSize systemIconSize() {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  detail::IconSize size;
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return size;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem > 0) {
    auto cookie = xcb_get_property(connection, 0, screens.data->root, XCB_ATOM_WM_ICON_SIZE,
                                   XCB_ATOM_WM_ICON_SIZE, 0, 6);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 6 * 4) {
      const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      size = {static_cast<int>(values[2]), static_cast<int>(values[3])};
    }
    std::free(reply);
  }
  xcb_disconnect(connection);
  return size;
}

}  // namespace

std::span<const detail::IconFile> detail::builtInIconFiles() { return kIconFiles; }

std::optional<IconImage> loadDefaultWindowIcon() {
  return detail::loadIcon(detail::builtInIconFiles(), systemIconSize());
}

}  // namespace tolvany::icon
