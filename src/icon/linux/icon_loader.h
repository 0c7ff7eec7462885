#pragma once

// How the Linux loader turns the PNG icon images the executable carries into an IconImage: the
// pure parts, kept apart so that tests can reach them.

#include <cstdint>
#include <optional>
#include <span>

#include "icon/icon_image.h"

namespace tolvany::icon::detail {

// One square icon image as a PNG file's bytes, and the side it is meant to have.
struct IconFile {
  std::uint32_t side = 0;
  std::span<const std::uint8_t> png;
};

// The icon images compiled into the executable: 16, 24, 32, 48, 64 and 256 pixels.
std::span<const IconFile> builtInIconFiles();

// The icon size a system asks for, as it reports it; a value below 1 stands for none.
struct IconSize {
  int width = 0;
  int height = 0;
};

// The image for `side`: the one of that side, else the smallest larger one, else the largest.
// None when `files` is empty.
std::optional<IconFile> chooseIconFile(std::span<const IconFile> files, std::uint32_t side);

// Decodes `file` into red, green, blue, alpha. None when the bytes are not a PNG that decodes
// whole, when the image is not `side` × `side`, or when every pixel is fully transparent (a
// PNG has no mask to take the alpha from).
std::optional<IconImage> decodeIconFile(const IconFile& file);

// The icon among `files` for the system's icon size: each reported value below 1 counts as 32,
// and the larger of the two chooses the image. The image keeps its own size: window managers
// scale icons themselves. None on any failure.
std::optional<IconImage> loadIcon(std::span<const IconFile> files, IconSize systemSize);

}  // namespace tolvany::icon::detail
