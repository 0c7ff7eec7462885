#include "icon/linux/icon_loader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvany::icon::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG file of `side` × `side` pixels given as red, green, blue, alpha.
Bytes encodePng(std::uint32_t side, const Bytes& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  Bytes png(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr));
  png.resize(size);
  return png;
}

Bytes filled(std::uint32_t side, Bytes pixel) {
  Bytes rgba;
  for (std::uint32_t i = 0; i < side * side; ++i)
    rgba.insert(rgba.end(), pixel.begin(), pixel.end());
  return rgba;
}

// The pixel at (x, y) of an image, as red, green, blue, alpha.
Bytes pixelAt(const IconImage& image, std::uint32_t x, std::uint32_t y) {
  auto at = image.pixels.begin() + (y * image.width + x) * 4;
  return Bytes(at, at + 4);
}

TEST(DecodeIconFile, GivesRedGreenBlueAlphaTopRowFirstWithAlphaAsStored) {
  // Four different pixels, one half transparent and one fully transparent.
  const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255};
  const Bytes png = encodePng(2, rgba);
  auto image = decodeIconFile({2, png});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->pixels, rgba);
}

struct FailureRow {
  std::string name;
  std::vector<std::pair<std::uint32_t, Bytes>> files;  // side, PNG bytes
};

class LoadIconFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(LoadIconFailure, LeavesTheWindowWithoutAnIcon) {
  std::vector<IconFile> files;
  for (const auto& [side, png] : GetParam().files) files.push_back({side, png});
  EXPECT_EQ(loadIcon(files, {}), std::nullopt);
}

const Bytes kOpaque32 = encodePng(32, filled(32, {91, 140, 255, 255}));

INSTANTIATE_TEST_SUITE_P(
    Rows, LoadIconFailure,
    testing::Values(
        FailureRow{"NoImageAtAll", {}}, FailureRow{"NoBytes", {{32, {}}}},
        FailureRow{"BytesThatAreNoPng", {{32, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}}}},
        // The header reads, the pixel data ends early.
        FailureRow{"ATruncatedPng", {{32, Bytes(kOpaque32.begin(), kOpaque32.end() - 30)}}},
        FailureRow{"AnImageOfAnotherSize", {{32, encodePng(16, filled(16, {1, 2, 3, 255}))}}},
        // Every alpha 0 would mean "take the alpha from the mask", and a PNG has none.
        FailureRow{"EveryPixelTransparent", {{32, encodePng(32, filled(32, {1, 2, 3, 0}))}}}),
    [](const testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

struct SizeRow {
  IconSize reported;
  std::uint32_t side;
};

void PrintTo(const SizeRow& row, std::ostream* os) {
  *os << row.reported.width << " x " << row.reported.height << " -> " << row.side;
}

class LoadIconSize : public testing::TestWithParam<SizeRow> {};

TEST_P(LoadIconSize, PicksTheCarriedImageForTheSystemsSize) {
  auto image = loadIcon(builtInIconFiles(), GetParam().reported);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, GetParam().side);
  EXPECT_EQ(image->height, GetParam().side);
  EXPECT_EQ(image->pixels.size(), std::size_t{GetParam().side} * GetParam().side * 4);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadIconSize,
                         testing::Values(SizeRow{{0, 0}, 32},    // none reported
                                         SizeRow{{-1, -7}, 32},  // nonsense counts as none
                                         SizeRow{{0, 16}, 32},   // each value on its own: 32 × 16
                                         SizeRow{{-1, 48}, 48},  // 32 × 48
                                         SizeRow{{16, 16}, 16},  // exact
                                         SizeRow{{48, 48}, 48},  // exact
                                         SizeRow{{40, 40}, 48},  // the smallest larger one
                                         SizeRow{{300, 300}, 256}  // the largest
                                         ));

TEST(BuiltInIconFiles, AreTheSixLogoMarkImagesThatDecodeAtTheirSides) {
  std::vector<std::uint32_t> sides;
  for (const IconFile& file : builtInIconFiles()) {
    sides.push_back(file.side);
    auto image = decodeIconFile(file);
    ASSERT_TRUE(image) << file.side;
    // The mark's rounded corner is transparent, its face is the primary colour.
    EXPECT_EQ(pixelAt(*image, 0, 0)[3], 0) << file.side;
    EXPECT_EQ(pixelAt(*image, file.side / 2, file.side - 2), (Bytes{0x5b, 0x8c, 0xff, 255}))
        << file.side;
  }
  EXPECT_EQ(sides, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));

  // The upper head, in the mark's dark colour.
  auto image = decodeIconFile(builtInIconFiles()[2]);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(*image, 12, 10), (Bytes{0x0b, 0x10, 0x20, 255}));
}

}  // namespace
}  // namespace tolvany::icon::detail
