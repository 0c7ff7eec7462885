/*
 * Turns icon colour pixels into red, green, blue, alpha: alpha stays in the colour bytes or, when
 * every alpha is zero, comes from the mask; then blue and red swap.
 */
#include "icon/icon_pixels.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tolvany::icon {

std::optional<std::vector<std::uint8_t>> iconPixelsToRgba(std::vector<std::uint8_t> colour,
                                                          const MaskReader& readMask) {
  bool anyAlpha = false;
  // Starts at byte 3, the first pixel's alpha; an empty buffer finds none, so the mask is still
  // read.
  for (std::size_t i = 3; i < colour.size(); i += 4) {
    if (colour[i] != 0) {
      anyAlpha = true;
      break;
    }
  }
  if (!anyAlpha) {
    // Icons without an alpha channel keep their transparency in the mask: 0 marks opaque.
    std::optional<std::vector<std::uint8_t>> mask = readMask();
    if (!mask || mask->size() != colour.size()) return std::nullopt;
    for (std::size_t i = 0; i < colour.size(); i += 4) {
      colour[i + 3] = (*mask)[i] == 0 ? 255 : 0;
    }
  }
  for (std::size_t i = 0; i + 3 < colour.size(); i += 4) std::swap(colour[i], colour[i + 2]);
  return colour;
}

}  // namespace tolvany::icon
