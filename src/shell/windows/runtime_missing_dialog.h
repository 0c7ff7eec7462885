#pragma once

// The task dialog that tells the user the WebView2 runtime is missing: shown before creating the
// web view fails, the one failure of the host that a user sees.

#include <windows.h>
#include <commctrl.h>

#include <string_view>

namespace tolvany::shell::win32 {

inline constexpr std::wstring_view kRuntimeDownloadAddress =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Opens an address the user clicked in the dialog. Called on the dialog's (the loop's) thread.
using DialogLinkOpener = void (*)(HWND dialog, const wchar_t* address);

// Opens the address with the system's default handler (ShellExecuteW, shown normally).
void openDialogLink(HWND dialog, const wchar_t* address);

// The dialog's configuration: title "Error", the error icon, one OK button, cancellable, with
// links; the text is three paragraphs, the second with a link to the runtime's download page
// whose text is its address. The texts are static; `openLink` handles a click on the link.
TASKDIALOGCONFIG runtimeMissingDialog(DialogLinkOpener openLink = &openDialogLink);

// Shows the dialog and returns when the user has closed it. Loop thread.
void showRuntimeMissingDialog();

}  // namespace tolvany::shell::win32
