#include "icon/linux/icon_loader.h"

#include <png.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "icon/icon_pixels.h"

namespace tolvany::icon::detail {
namespace {

constexpr int kDefaultSide = 32;

// Frees what libpng holds for one image, on every way out.
struct PngRead {
  png_image image{};
  PngRead() { image.version = PNG_IMAGE_VERSION; }
  ~PngRead() { png_image_free(&image); }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
};

}  // namespace

std::optional<IconFile> chooseIconFile(std::span<const IconFile> files, std::uint32_t side) {
  std::optional<IconFile> larger;
  std::optional<IconFile> largest;
  for (const IconFile& file : files) {
    if (file.side == side) return file;
    if (file.side > side && (!larger || file.side < larger->side)) larger = file;
    if (!largest || file.side > largest->side) largest = file;
  }
  return larger ? larger : largest;
}

std::optional<IconImage> decodeIconFile(const IconFile& file) {
  PngRead read;
  if (!png_image_begin_read_from_memory(&read.image, file.png.data(), file.png.size())) {
    return std::nullopt;
  }
  // The size is checked before anything is allocated for the pixels.
  if (read.image.width != file.side || read.image.height != file.side) return std::nullopt;
  // Blue, green, red, alpha: the order a system's icon pixels come in, which the shared pixel
  // rules turn into red, green, blue, alpha.
  read.image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read.image));
  if (!png_image_finish_read(&read.image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
  auto rgba = iconPixelsToRgba(std::move(pixels), [] { return std::nullopt; });
  if (!rgba) return std::nullopt;
  return IconImage{std::move(*rgba), file.side, file.side};
}

std::optional<IconImage> loadIcon(std::span<const IconFile> files, IconSize systemSize) {
  const int width = systemSize.width < 1 ? kDefaultSide : systemSize.width;
  const int height = systemSize.height < 1 ? kDefaultSide : systemSize.height;
  auto file = chooseIconFile(files, static_cast<std::uint32_t>(std::max(width, height)));
  if (!file) return std::nullopt;
  return decodeIconFile(*file);
}

}  // namespace tolvany::icon::detail
