/*
 * Loads the program's icon resource at the system's large-icon size and reads it back as red,
 * green, blue, alpha pixels. Every system function is reached through IconSystemCalls, so tests
 * can swap in their own. loadIcon finds the module and loads the icon. It hands the icon to
 * IconParts, which from then on releases the icon and its two bitmaps on every return. It then
 * reads the colour bitmap with readBitmapPixels and gives iconPixelsToRgba a callback that reads
 * the mask. loadDefaultWindowIcon is the entry point and turns any IconError into no icon.
 */
#include "icon/windows/win32_icon_loader.h"

#include <limits>
#include <optional>
#include <utility>

#include "icon/default_window_icon.h"
#include "icon/icon_pixels.h"

namespace tolvany::icon {
namespace win32 {
namespace {

// LoadImage and GetIconInfo report "no handle" as null, but the all-ones INVALID_HANDLE_VALUE is
// refused as well. The tests feed it in through a replaced loadImage.
bool isValidHandle(const void* handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The icon and the two bitmaps GetIconInfo hands over; released when the load ends, whichever
// way it ends: the colour bitmap, the mask bitmap, then the icon.
class IconParts {
 public:
  IconParts(const IconSystemCalls& system, HICON icon) : system_(system), icon_(icon) {}
  IconParts(const IconParts&) = delete;
  IconParts& operator=(const IconParts&) = delete;
  ~IconParts() {
    if (isValidHandle(info.hbmColor)) system_.deleteObject(info.hbmColor);
    if (isValidHandle(info.hbmMask)) system_.deleteObject(info.hbmMask);
    // The icon is destroyed unconditionally: an IconParts is only built around a handle that
    // passed isValidHandle.
    system_.destroyIcon(icon_);
  }

  HICON icon() const { return icon_; }
  // getIconInfo fills this in place. The destructor deletes whichever of its bitmaps hold valid
  // handles, so it must stay zeroed whenever getIconInfo did not succeed.
  ICONINFO info{};

 private:
  const IconSystemCalls& system_;
  HICON icon_;
};

std::uint32_t iconSide(const IconSystemCalls& system, int metric) {
  const int side = system.getSystemMetrics(metric);
  // A reported size below 1 becomes kFallbackIconSide. For example, 0 or -1 gives 32, and 48 stays
  // 48.
  return static_cast<std::uint32_t>(side < 1 ? kFallbackIconSide : side);
}

}  // namespace

std::variant<std::vector<std::uint8_t>, IconError> readBitmapPixels(const IconSystemCalls& system,
                                                                    HBITMAP bitmap,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height) {
  // biWidth and biHeight are LONG, so each side must fit in one. The byte count width × height × 4
  // must also fit in size_t. The division form tests this without overflowing. A width of
  // 0x80000000 exceeds LONG's maximum and is refused before any allocation or system call.
  constexpr auto kMaxLong = static_cast<std::uint32_t>(std::numeric_limits<LONG>::max());
  if (width == 0 || height == 0 || width > kMaxLong || height > kMaxLong ||
      width > std::numeric_limits<std::size_t>::max() / 4 / height) {
    return IconError{"the bitmap's size cannot be represented", ERROR_ARITHMETIC_OVERFLOW};
  }
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // negative: the top row comes first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  HDC dc = system.createCompatibleDc(nullptr);
  const int copied = system.getDiBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  // The error code is taken right after getDiBits, before deleteDc can change the thread's last
  // error.
  const DWORD code = system.getLastError();
  if (dc != nullptr) system.deleteDc(dc);
  // getDiBits returns the number of scan lines copied, 0 on failure. Anything short of the full
  // height, for example 31 of 32, is an error carrying that call's code.
  if (copied != static_cast<int>(height)) {
    return IconError{"read " + std::to_string(copied) + " of " + std::to_string(height) +
                         " scan lines of the icon's bitmap",
                     code};
  }
  return pixels;
}

std::variant<app::IconImage, IconError> loadIcon(const IconSystemCalls& system) {
  const std::uint32_t width = iconSide(system, SM_CXICON);
  const std::uint32_t height = iconSide(system, SM_CYICON);

  HMODULE module = system.getModuleHandle(nullptr);
  if (module == nullptr)
    return IconError{"the program has no module handle", system.getLastError()};

  HANDLE loaded =
      system.loadImage(module, MAKEINTRESOURCEW(kIconGroupId), IMAGE_ICON, static_cast<int>(width),
                       static_cast<int>(height), LR_DEFAULTCOLOR);
  if (!isValidHandle(loaded)) {
    return IconError{"the program's icon resource cannot be loaded", system.getLastError()};
  }
  IconParts parts(system, static_cast<HICON>(loaded));

  // On success GetIconInfo creates the colour and mask bitmaps, and the caller must delete them.
  // Here that falls to IconParts.
  if (!system.getIconInfo(parts.icon(), &parts.info)) {
    const DWORD code = system.getLastError();
    parts.info = {};  // nothing was handed over
    return IconError{"the icon's bitmaps cannot be read", code};
  }
  // A monochrome icon has no colour bitmap; both its image and mask live in hbmMask.
  if (!isValidHandle(parts.info.hbmColor)) {
    return IconError{std::string(kMonochromeNotSupported), ERROR_NOT_SUPPORTED};
  }

  auto colour = readBitmapPixels(system, parts.info.hbmColor, width, height);
  // Returning here lets the destructor of parts release the icon and both bitmaps.
  if (auto* error = std::get_if<IconError>(&colour)) return std::move(*error);

  // The callback stores its read error here so the system's code reaches the caller. The tests
  // expect the mask to be read only for the icon without any alpha.
  std::optional<IconError> maskError;
  auto pixels = iconPixelsToRgba(std::get<std::vector<std::uint8_t>>(std::move(colour)),
                                 [&]() -> std::optional<std::vector<std::uint8_t>> {
                                   auto mask =
                                       readBitmapPixels(system, parts.info.hbmMask, width, height);
                                   if (auto* error = std::get_if<IconError>(&mask)) {
                                     maskError = std::move(*error);
                                     return std::nullopt;
                                   }
                                   return std::get<std::vector<std::uint8_t>>(std::move(mask));
                                 });
  if (!pixels) {
    // Without a stored mask error, the conversion itself refused the pixels, so the error carries
    // code 0.
    return maskError.value_or(IconError{"the icon's mask does not fit its colours", 0});
  }
  return app::IconImage{std::move(*pixels), width, height};
}

}  // namespace win32

// Runs the loader with IconSystemCalls' defaults, the system's own functions.
// getModuleHandle(nullptr) then names the executable itself.
std::optional<app::IconImage> loadDefaultWindowIcon() {
  auto loaded = win32::loadIcon(win32::IconSystemCalls{});
  // Failures are dropped here on purpose: the window then shows the system's default icon, and
  // nothing is shown or logged.
  if (auto* image = std::get_if<app::IconImage>(&loaded)) return std::move(*image);
  return std::nullopt;
}

}  // namespace tolvany::icon
