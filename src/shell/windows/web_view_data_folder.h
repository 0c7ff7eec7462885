#pragma once

// WebViewDataFolder on Windows: the folder in which the web view keeps its profile, and with it
// the page origin's local storage.

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvany::shell::win32 {

// The system's SHGetKnownFolderPath unless a test replaces it.
using KnownFolderQuery = std::function<HRESULT(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*)>;

// The user's local application-data folder (FOLDERID_LocalAppData) joined with `identifier`.
// None when the system cannot name that folder: the web view then keeps its own default folder.
// Creates nothing; the web view makes the folder on first use. Any thread.
std::optional<std::wstring> webViewDataFolder(
    std::string_view identifier, const KnownFolderQuery& query = &::SHGetKnownFolderPath);

}  // namespace tolvany::shell::win32
