#pragma once

// The pixel rules every platform's icon loader applies to the pixels its system hands over.
// Pure functions on byte buffers; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvany::icon {

// Reads the icon's mask as 4-byte pixels of the same size as the colour pixels; none on failure.
using MaskReader = std::function<std::optional<std::vector<std::uint8_t>>()>;

// Turns an icon's colour pixels as the system delivers them (4 bytes a pixel: blue, green, red,
// alpha) into red, green, blue, alpha. When at least one alpha byte is non-zero every alpha is
// kept as it is and the mask is not read. When every alpha byte is 0, `readMask` is called once
// and each pixel becomes opaque (255) where its mask pixel's first byte is 0, else transparent.
// Fails (none) when the mask is needed but cannot be read or has another size; `colour` is a
// whole number of pixels.
std::optional<std::vector<std::uint8_t>> iconPixelsToRgba(std::vector<std::uint8_t> colour,
                                                          const MaskReader& readMask);

}  // namespace tolvany::icon
