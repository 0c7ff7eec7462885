#pragma once

// Text at the Win32 boundary: the host keeps UTF-8, Windows takes and gives UTF-16.
// Pure functions; any thread.

#include <windows.h>

#include <string>
#include <string_view>

namespace tolvany::platform {

// Invalid input is replaced with U+FFFD, as the system converts it.
std::wstring toUtf16(std::string_view text);
std::string toUtf8(std::wstring_view text);

// The system's description of an error code, followed by " (os error N)"; the description
// alone is dropped when the system has none.
std::string systemErrorText(DWORD code);

}  // namespace tolvany::platform
