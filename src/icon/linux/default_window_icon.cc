#include "icon/default_window_icon.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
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
// WM_ICON_SIZE property of the root window (the ICCCM's way to say it). Most window managers
// set none, and without an X display there is none either: then the size counts as unreported.
detail::IconSize systemIconSize() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  detail::IconSize size;
  XIconSize* sizes = nullptr;
  int count = 0;
  if (XGetIconSizes(display, DefaultRootWindow(display), &sizes, &count) && count > 0) {
    size = {sizes[0].max_width, sizes[0].max_height};
  }
  if (sizes) XFree(sizes);
  XCloseDisplay(display);
  return size;
}

}  // namespace

std::span<const detail::IconFile> detail::builtInIconFiles() { return kIconFiles; }

std::optional<IconImage> loadDefaultWindowIcon() {
  return detail::loadIcon(detail::builtInIconFiles(), systemIconSize());
}

}  // namespace tolvany::icon
