/*
 * Asks the given known-folder query for the local application-data folder and joins the
 * identifier, converted to UTF-16, onto it as a subfolder.
 */
#include "shell/windows/web_view_data_folder.h"

#include "platform/windows/win32_text.h"

namespace tolvany::shell::win32 {

std::optional<std::wstring> webViewDataFolder(std::string_view identifier,
                                              const KnownFolderQuery& query) {
  PWSTR folder = nullptr;
  const HRESULT result = query(FOLDERID_LocalAppData, 0, nullptr, &folder);
  // The system's buffer is freed whether the call succeeded or not.
  std::optional<std::wstring> joined;
  if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0') {
    joined = std::wstring(folder);
    if (joined->back() != L'\\') joined->push_back(L'\\');
    joined->append(platform::toUtf16(identifier));
  }
  CoTaskMemFree(folder);
  return joined;
}

}  // namespace tolvany::shell::win32
