/*
 * Converts between UTF-8 and UTF-16 with the Win32 calls and turns error codes into text. Each
 * conversion first asks for the length it needs, then fills a buffer of exactly that size.
 */
#include "platform/windows/win32_text.h"

namespace tolvany::platform {

std::wstring toUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

std::string systemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocates the buffer, so it is released with LocalFree once its text has been
  // copied out.
  std::wstring description(buffer, length);
  LocalFree(buffer);
  // The system ends its descriptions with a line break (and sometimes a full stop before it).
  while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' ||
                                  description.back() == L' ')) {
    description.pop_back();
  }
  std::string text = toUtf8(description);
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  // When the system has no description, only the suffix remains: code 5 with no text gives "(os
  // error 5)".
  return text.empty() ? suffix : text + " " + suffix;
}

}  // namespace tolvany::platform
