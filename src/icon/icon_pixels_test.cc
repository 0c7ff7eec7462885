#include "icon/icon_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvany::icon {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
  std::string name;
  Bytes colour;               // blue, green, red, alpha
  std::optional<Bytes> mask;  // none: the mask cannot be read
  std::optional<Bytes> rgba;  // none: the conversion fails
  int maskReads;
};

class IconPixels : public testing::TestWithParam<Case> {};

TEST_P(IconPixels, ConvertsAsTheSystemDeliversThem) {
  const Case& c = GetParam();
  int reads = 0;
  const auto result = iconPixelsToRgba(c.colour, [&] {
    ++reads;
    return c.mask;
  });
  EXPECT_EQ(result, c.rgba);
  EXPECT_EQ(reads, c.maskReads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IconPixels,
    testing::Values(
        // One non-zero alpha keeps every alpha, zeros included; the mask is never read.
        Case{"AlphaKeptWhenAnyIsSet",
             {1, 2, 3, 0, 4, 5, 6, 7},
             Bytes{255, 0, 0, 0, 255, 0, 0, 0},
             Bytes{3, 2, 1, 0, 6, 5, 4, 7},
             0},
        // Every alpha 0: opaque where the mask's first byte is 0, transparent elsewhere.
        Case{"AlphaFromTheMask",
             {1, 2, 3, 0, 4, 5, 6, 0},
             Bytes{0, 9, 9, 9, 1, 0, 0, 0},
             Bytes{3, 2, 1, 255, 6, 5, 4, 0},
             1},
        Case{"MaskThatCannotBeRead", {1, 2, 3, 0}, std::nullopt, std::nullopt, 1},
        Case{"MaskOfAnotherSize", {1, 2, 3, 0}, Bytes{0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, 1},
        Case{"NoPixelsAtAll", {}, Bytes{}, Bytes{}, 1}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvany::icon
