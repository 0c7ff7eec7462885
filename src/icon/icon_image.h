#pragma once

#include <cstdint>
#include <vector>

namespace tolvany::icon {

// A plain image: 4 bytes a pixel (red, green, blue, alpha, not premultiplied), rows from the
// top, exactly width × height × 4 bytes.
struct IconImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const IconImage&) const = default;
};

}  // namespace tolvany::icon
