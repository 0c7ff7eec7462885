#pragma once

// The Windows loader of the default window icon: the icon-group resource 32512 of a module,
// loaded at the system's large-icon size and read back as pixels through the system's
// device-independent bitmaps. Every handle it obtains is released before it returns.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/application_definition.h"

namespace tolvany::icon::win32 {

// The resource identifier of the executable's icon group.
inline constexpr WORD kIconGroupId = 32512;
// The side used when the system reports no icon size.
inline constexpr int kFallbackIconSide = 32;

// The system functions the loader calls, each the system's own unless a test replaces it
// (to inject a module, a failure, or to count handles).
struct IconSystemCalls {
  std::function<int(int)> getSystemMetrics = &::GetSystemMetrics;
  std::function<HMODULE(LPCWSTR)> getModuleHandle = &::GetModuleHandleW;
  std::function<HANDLE(HINSTANCE, LPCWSTR, UINT, int, int, UINT)> loadImage = &::LoadImageW;
  std::function<BOOL(HICON, ICONINFO*)> getIconInfo = &::GetIconInfo;
  std::function<HDC(HDC)> createCompatibleDc = &::CreateCompatibleDC;
  std::function<int(HDC, HBITMAP, UINT, UINT, LPVOID, BITMAPINFO*, UINT)> getDiBits = &::GetDIBits;
  std::function<BOOL(HDC)> deleteDc = &::DeleteDC;
  std::function<BOOL(HGDIOBJ)> deleteObject = &::DeleteObject;
  std::function<BOOL(HICON)> destroyIcon = &::DestroyIcon;
  std::function<DWORD()> getLastError = &::GetLastError;
};

// Why the icon could not be loaded: a description and the system's error code.
struct IconError {
  std::string description;
  DWORD code = 0;
};

inline constexpr std::string_view kMonochromeNotSupported = "monochrome icons are not supported";

// Loads the icon group of the module that `system.getModuleHandle(nullptr)` names. The image has
// the system's large-icon size (SM_CXICON × SM_CYICON, each 32 when the system reports less than
// 1) and red, green, blue, alpha pixels, top row first. Any thread.
std::variant<app::IconImage, IconError> loadIcon(const IconSystemCalls& system);

// Reads `bitmap` as `width` × `height` 32-bit pixels (blue, green, red, alpha), top row first.
// Fails unless exactly `height` scan lines are copied.
std::variant<std::vector<std::uint8_t>, IconError> readBitmapPixels(const IconSystemCalls& system,
                                                                    HBITMAP bitmap,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height);

}  // namespace tolvany::icon::win32
