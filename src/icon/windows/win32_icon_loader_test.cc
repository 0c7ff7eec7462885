/*
 * Exercises the Windows icon loader against test modules holding icon resources. It checks the
 * pixels produced, the requested size, the errors returned, and that every handle is released.
 * HandleLedger wraps the loader's system calls, recording each handle as it is obtained and
 * released. After a load, it asks the system whether those handles still exist. GuiObjects
 * compares the process's GDI and USER object counts before and after the load. The failure cases
 * break one call at a time, and the ledger is wrapped around the broken calls so real handles are
 * still tracked.
 */
#include "icon/windows/win32_icon_loader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/windows_test_support.h"

namespace tolvany::icon::win32 {
namespace {

using testing::Module;

// The test icons' pixels (tools/windows/icon_files.mjs draws them): red, green, blue, alpha of
// the pixel at (x, y), top row 0. Alpha is 0 on every third diagonal.
std::array<std::uint8_t, 4> fixturePixel(std::uint32_t x, std::uint32_t y) {
  // For example, (1, 1) gives 8, 8, 253, 0x42, and (3, 0) gives 24, 0, 252, 0 because 3 is a
  // multiple of 3. With x and y below 32, no channel leaves 0 to 255.
  return {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8),
          static_cast<std::uint8_t>(255 - x - y),
          static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 0x40 + x + y)};
}

// The test icons' mask: 1 (transparent) on a checkerboard of 4 × 4 blocks.
bool fixtureMaskBit(std::uint32_t x, std::uint32_t y) { return ((x >> 2) + (y >> 2)) % 2 == 1; }

constexpr std::uint32_t kFixtureSide = 32;

// Every handle the loader obtains and releases, through the system's own functions. A release
// of a handle that is not open (twice, or never obtained) is noted as a fault.
class HandleLedger {
 public:
  // Each replacement captures the function it replaces as real. Calls already replaced by a test
  // are therefore still called, and are counted and tracked around them.
  IconSystemCalls wrap(IconSystemCalls calls) {
    calls.loadImage = [this, real = calls.loadImage](HINSTANCE module, LPCWSTR name, UINT type,
                                                     int width, int height, UINT flags) {
      ++loadImageCalls;
      requestedSize = {width, height};
      HANDLE icon = real(module, name, type, width, height, flags);
      // This mirrors the loader's own validity test, so an all-ones handle is never noted as open
      // and is never expected to be destroyed.
      if (icon != nullptr && icon != INVALID_HANDLE_VALUE) open(icon, "icon");
      return icon;
    };
    calls.getIconInfo = [this, real = calls.getIconInfo](HICON icon, ICONINFO* info) {
      BOOL ok = real(icon, info);
      // Bitmaps are noted only when the call succeeds, the case in which the loader takes
      // ownership of them.
      if (ok && info->hbmColor) open(info->hbmColor, "colour bitmap");
      if (ok && info->hbmMask) open(info->hbmMask, "mask bitmap");
      return ok;
    };
    calls.createCompatibleDc = [this, real = calls.createCompatibleDc](HDC reference) {
      HDC dc = real(reference);
      if (dc) open(dc, "device context");
      return dc;
    };
    calls.getDiBits = [this, real = calls.getDiBits](HDC dc, HBITMAP bitmap, UINT start, UINT lines,
                                                     LPVOID bits, BITMAPINFO* info, UINT usage) {
      ++pixelReads;
      return real(dc, bitmap, start, lines, bits, info, usage);
    };
    calls.deleteDc = [this, real = calls.deleteDc](HDC dc) {
      close(dc);
      return real(dc);
    };
    calls.deleteObject = [this, real = calls.deleteObject](HGDIOBJ object) {
      close(object);
      return real(object);
    };
    calls.destroyIcon = [this, real = calls.destroyIcon](HICON icon) {
      close(icon);
      return real(icon);
    };
    return calls;
  }

  // Checks that nothing is left open, and that the system agrees every handle is gone.
  void expectAllReleased() const {
    for (const auto& [handle, kind] : open_) ADD_FAILURE() << kind << " left open";
    for (const auto& fault : faults) ADD_FAILURE() << fault;
    // seen_ keeps every handle after it is closed, so the system can be asked directly.
    // GetIconInfo fails on a destroyed icon, and GetObjectType gives 0 for a GDI handle that no
    // longer exists.
    for (const auto& [handle, kind] : seen_) {
      if (kind == "icon") {
        ICONINFO info{};
        EXPECT_FALSE(GetIconInfo(static_cast<HICON>(handle), &info)) << "the icon still exists";
      } else {
        EXPECT_EQ(GetObjectType(handle), 0u) << "the " << kind << " still exists";
      }
    }
  }

  int loadImageCalls = 0;
  int pixelReads = 0;
  std::pair<int, int> requestedSize{};
  std::vector<std::string> faults;

 private:
  void open(void* handle, const char* kind) {
    open_[handle] = kind;
    seen_[handle] = kind;
  }
  void close(void* handle) {
    // erase returns 0 when the handle is not in open_, either because it was already released or
    // because it was never obtained through the wrapped calls.
    if (open_.erase(handle) == 0) faults.push_back("released a handle that was not open");
  }

  std::map<void*, std::string> open_;
  std::map<void*, std::string> seen_;
};

// The calls of the loader with the test's module, a fixed icon size and the ledger around them.
IconSystemCalls callsFor(HandleLedger& ledger, HMODULE module) {
  IconSystemCalls calls;
  calls.getModuleHandle = [module](LPCWSTR) { return module; };
  calls.getSystemMetrics = [](int) { return static_cast<int>(kFixtureSide); };
  return ledger.wrap(std::move(calls));
}

// Each member counts the process's objects when it is constructed. Comparing a fresh GuiObjects
// with one made before the load catches leaks the ledger cannot see.
struct GuiObjects {
  DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  bool operator==(const GuiObjects&) const = default;
};

const app::IconImage& imageOf(const std::variant<app::IconImage, IconError>& result) {
  // A static default image gives the caller a valid reference to inspect after the failure is
  // recorded.
  static const app::IconImage none;
  if (auto* error = std::get_if<IconError>(&result)) {
    ADD_FAILURE() << "no icon: " << error->description << " (" << error->code << ")";
    return none;
  }
  return std::get<app::IconImage>(result);
}

// A test icon and the pixels the loader must make of it.
struct PixelsCase {
  const char* icons;
  std::array<std::uint8_t, 4> (*expected)(std::uint32_t x, std::uint32_t y);
  // The count is checked against HandleLedger::pixelReads, which counts getDiBits calls.
  int pixelReads;  // 1: the colours only; 2: the mask too
};

void PrintTo(const PixelsCase& row, std::ostream* os) { *os << row.icons; }

class Win32IconPixels : public ::testing::TestWithParam<PixelsCase> {};

TEST_P(Win32IconPixels, AreRedGreenBlueAlphaTopRowFirstAndEveryHandleIsReleased) {
  const PixelsCase& row = GetParam();
  Module icons = Module::testIcons(row.icons);
  HandleLedger ledger;
  GuiObjects before;
  auto result = loadIcon(callsFor(ledger, icons.handle()));
  const app::IconImage& image = imageOf(result);

  ASSERT_EQ(image.width, kFixtureSide);
  ASSERT_EQ(image.height, kFixtureSide);
  ASSERT_EQ(image.pixels.size(), kFixtureSide * kFixtureSide * 4);
  for (std::uint32_t y = 0; y < kFixtureSide; ++y) {
    for (std::uint32_t x = 0; x < kFixtureSide; ++x) {
      const std::uint8_t* pixel = &image.pixels[(y * kFixtureSide + x) * 4];
      ASSERT_EQ((std::array{pixel[0], pixel[1], pixel[2], pixel[3]}), row.expected(x, y))
          << "at (" << x << ", " << y << ")";
    }
  }
  // The alpha icon must be converted from its colours alone, while the mask icon needs a second
  // read.
  EXPECT_EQ(ledger.pixelReads, row.pixelReads);
  ledger.expectAllReleased();
  EXPECT_EQ(GuiObjects{}, before);
}

INSTANTIATE_TEST_SUITE_P(Icons, Win32IconPixels,
                         ::testing::Values(
                             // At least one alpha byte is set: every alpha is kept, zeros too, and
                             // the mask is not read.
                             PixelsCase{"alpha", &fixturePixel, 1},
                             // No alpha at all: opaque where the mask is 0, transparent elsewhere.
                             PixelsCase{"mask",
                                        [](std::uint32_t x, std::uint32_t y) {
                                          auto pixel = fixturePixel(x, y);
                                          // For example, (5, 1) has mask bit 1 and gets alpha 0,
                                          // while (5, 5) gets 255.
                                          pixel[3] = fixtureMaskBit(x, y) ? 0 : 255;
                                          return pixel;
                                        },
                                        2}),
                         [](const auto& info) { return std::string(info.param.icons); });

TEST(Win32IconLoader, UsesTheSystemsIconSizeWhenNothingIsReplaced) {
  Module icons = Module::testIcons("alpha");
  IconSystemCalls calls;
  calls.getModuleHandle = [&](LPCWSTR) { return icons.handle(); };
  auto result = loadIcon(calls);
  const app::IconImage& image = imageOf(result);

  const int width = GetSystemMetrics(SM_CXICON);
  const int height = GetSystemMetrics(SM_CYICON);
  EXPECT_EQ(image.width, static_cast<std::uint32_t>(width < 1 ? 32 : width));
  EXPECT_EQ(image.height, static_cast<std::uint32_t>(height < 1 ? 32 : height));
  EXPECT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 4);
}

struct MetricsCase {
  const char* name;
  int reportedWidth;
  int reportedHeight;
  std::uint32_t width;
  std::uint32_t height;
};

void PrintTo(const MetricsCase& row, std::ostream* os) { *os << row.name; }

class Win32IconSize : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(Win32IconSize, LoadsAndReadsTheIconAtTheSystemsSizeOr32) {
  const MetricsCase& row = GetParam();
  Module icons = Module::testIcons("alpha");
  HandleLedger ledger;
  IconSystemCalls calls = callsFor(ledger, icons.handle());
  // Any metric other than the two icon sides returns -99, so a query for some other metric would
  // show up as a wrong size.
  calls.getSystemMetrics = [&](int metric) {
    return metric == SM_CXICON ? row.reportedWidth : metric == SM_CYICON ? row.reportedHeight : -99;
  };
  auto result = loadIcon(calls);
  const app::IconImage& image = imageOf(result);

  // The size asked of loadImage must already be the corrected one. For example, -1 × 16 is
  // requested as 32 × 16.
  EXPECT_EQ(ledger.requestedSize,
            std::make_pair(static_cast<int>(row.width), static_cast<int>(row.height)));
  EXPECT_EQ(image.width, row.width);
  EXPECT_EQ(image.height, row.height);
  EXPECT_EQ(image.pixels.size(), std::size_t{row.width} * row.height * 4);
  ledger.expectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(Metrics, Win32IconSize,
                         ::testing::Values(MetricsCase{"both_zero", 0, 0, 32, 32},
                                           MetricsCase{"negative_width", -1, 16, 32, 16},
                                           MetricsCase{"zero_height", 48, 0, 48, 32},
                                           MetricsCase{"large", 48, 48, 48, 48},
                                           MetricsCase{"unequal", 16, 24, 16, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// A way for the load to fail, and the error it ends with (empty: any).
struct FailureCase {
  const char* name;
  const char* icons;  // the test icons' module
  std::function<void(IconSystemCalls&)> breakCalls;
  std::string description{};
  DWORD code = 0;
};

void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

class Win32IconFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Win32IconFailure, GivesNoIconAndReleasesEveryHandle) {
  const FailureCase& row = GetParam();
  Module icons = Module::testIcons(row.icons);
  HandleLedger ledger;
  GuiObjects before;
  IconSystemCalls calls;
  calls.getModuleHandle = [&](LPCWSTR) { return icons.handle(); };
  calls.getSystemMetrics = [](int) { return static_cast<int>(kFixtureSide); };
  // The breakage is applied before wrapping, so the ledger sees the replaced function's results
  // and still tracks handles from the real ones.
  if (row.breakCalls) row.breakCalls(calls);
  auto result = loadIcon(ledger.wrap(std::move(calls)));

  ASSERT_TRUE(std::holds_alternative<IconError>(result));
  if (!row.description.empty()) {
    EXPECT_EQ(std::get<IconError>(result).description, row.description);
    EXPECT_EQ(std::get<IconError>(result).code, row.code);
  }
  ledger.expectAllReleased();
  EXPECT_EQ(GuiObjects{}, before);
}

// Lets the system copy one scan line fewer than asked, from the `nth` pixel read on.
std::function<void(IconSystemCalls&)> shortReadFrom(int nth) {
  return [nth](IconSystemCalls& calls) {
    // The counter is shared because the lambda's call operator is const and the function object is
    // copied into the ledger's wrapper.
    auto reads = std::make_shared<int>(0);
    calls.getDiBits = [reads, nth, real = calls.getDiBits](HDC dc, HBITMAP bitmap, UINT start,
                                                           UINT lines, LPVOID bits,
                                                           BITMAPINFO* info, UINT usage) {
      // Asking for one line fewer makes getDiBits return height - 1, which readBitmapPixels
      // rejects. shortReadFrom(1) shortens the colour read. With the mask icon, shortReadFrom(2)
      // lets the colour read through and shortens the mask read.
      return real(dc, bitmap, start, ++*reads >= nth ? lines - 1 : lines, bits, info, usage);
    };
  };
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Win32IconFailure,
    ::testing::Values(FailureCase{"no_module", "alpha",
                                  [](IconSystemCalls& calls) {
                                    calls.getModuleHandle = [](LPCWSTR) -> HMODULE {
                                      return nullptr;
                                    };
                                  }},
                      FailureCase{"no_icon_resource", "none", nullptr},
                      FailureCase{"icon_handle_of_all_ones", "alpha",
                                  [](IconSystemCalls& calls) {
                                    calls.loadImage = [](HINSTANCE, LPCWSTR, UINT, int, int, UINT) {
                                      return INVALID_HANDLE_VALUE;
                                    };
                                  }},
                      FailureCase{"icon_parts_unreadable", "alpha",
                                  [](IconSystemCalls& calls) {
                                    calls.getIconInfo = [](HICON, ICONINFO*) { return FALSE; };
                                  }},
                      FailureCase{"monochrome", "mono", nullptr,
                                  std::string(kMonochromeNotSupported), ERROR_NOT_SUPPORTED},
                      FailureCase{"colour_read_short", "alpha", shortReadFrom(1)},
                      FailureCase{"mask_read_short", "mask", shortReadFrom(2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Win32BitmapPixels, RefusesASizeWhoseByteCountCannotBeRepresented) {
  IconSystemCalls calls;
  int reads = 0;
  calls.getDiBits = [&](HDC, HBITMAP, UINT, UINT, LPVOID, BITMAPINFO*, UINT) { return ++reads; };
  // 0x80000000 is one more than LONG's maximum. The size check must refuse it before getDiBits,
  // whose replacement here would count the call.
  auto result = readBitmapPixels(calls, nullptr, 0x80000000u, 1);
  EXPECT_TRUE(std::holds_alternative<IconError>(result));
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace tolvany::icon::win32
