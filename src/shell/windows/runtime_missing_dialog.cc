#include "shell/windows/runtime_missing_dialog.h"

#include <shellapi.h>

#include <string>

namespace tolvany::shell::win32 {
namespace {

constexpr wchar_t kTitle[] = L"Error";

// Three paragraphs; the link's text is its address.
const std::wstring& content() {
  static const std::wstring text =
      L"Could not find the WebView2 Runtime.\n"
      L"\n"
      L"Make sure it is installed or download it from <A HREF=\"" +
      std::wstring(kRuntimeDownloadAddress) + L"\">" + std::wstring(kRuntimeDownloadAddress) +
      L"</A>\n"
      L"\n"
      L"You may have it installed on another user account, but it is not available for this one.";
  return text;
}

HRESULT CALLBACK onDialogEvent(HWND dialog, UINT event, WPARAM, LPARAM detail, LONG_PTR data) {
  if (event == TDN_HYPERLINK_CLICKED) {
    reinterpret_cast<DialogLinkOpener>(data)(dialog, reinterpret_cast<const wchar_t*>(detail));
  }
  return S_OK;
}

}  // namespace

void openDialogLink(HWND dialog, const wchar_t* address) {
  // Nothing is reported when the handler cannot be started: the dialog stays, and its text
  // shows the address.
  ShellExecuteW(dialog, nullptr, address, nullptr, nullptr, SW_SHOWNORMAL);
}

TASKDIALOGCONFIG runtimeMissingDialog(DialogLinkOpener openLink) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = kTitle;
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content().c_str();
  config.pfCallback = &onDialogEvent;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(openLink);
  return config;
}

void showRuntimeMissingDialog() {
  TASKDIALOGCONFIG config = runtimeMissingDialog();
  // Whatever the user clicks, creating the web view fails next; the answer is not needed.
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace tolvany::shell::win32
