/*
 * Checks the runtime-missing dialog in three ways. First, the configuration's fields and text are
 * compared directly. Second, its callback is called by hand with a recording opener, to show that
 * only a link click opens anything. Third, the configuration is passed to TaskDialogIndirect with
 * a wrapping callback that reads the window title and clicks OK, so the real system accepts and
 * shows the dialog and the test returns without a user.
 */
#include "shell/windows/runtime_missing_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvany::shell::win32 {
namespace {

// Filled through recordLink, a plain function pointer that cannot capture state; the only test
// that reads it clears it first.
std::vector<std::wstring> openedLinks;

void recordLink(HWND, const wchar_t* address) { openedLinks.emplace_back(address); }

TEST(RuntimeMissingDialog, IsAnErrorWithOneOkButtonCancellableWithLinks) {
  const TASKDIALOGCONFIG config = runtimeMissingDialog();
  EXPECT_EQ(config.cbSize, sizeof(TASKDIALOGCONFIG));
  EXPECT_EQ(config.hwndParent, nullptr);
  EXPECT_EQ(config.dwFlags, TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION);
  EXPECT_EQ(config.dwCommonButtons, TDCBF_OK_BUTTON);
  EXPECT_EQ(config.cButtons, 0u);
  EXPECT_EQ(config.pszMainIcon, TD_ERROR_ICON);
  EXPECT_EQ(std::wstring(config.pszWindowTitle), L"Error");
  EXPECT_EQ(config.pszMainInstruction, nullptr);
  EXPECT_EQ(std::wstring(config.pszContent),
            L"Could not find the WebView2 Runtime.\n"
            L"\n"
            L"Make sure it is installed or download it from "
            L"<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
            L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
            L"\n"
            L"You may have it installed on another user account, but it is not available for "
            L"this one.");
}

TEST(RuntimeMissingDialog, OpensTheClickedLinkAndNothingElse) {
  openedLinks.clear();
  const TASKDIALOGCONFIG config = runtimeMissingDialog(&recordLink);
  ASSERT_NE(config.pfCallback, nullptr);
  const std::wstring link(kRuntimeDownloadAddress);
  // Creation, button and destruction events must still return S_OK and reach no opener; IDOK
  // stands in as the button for TDN_BUTTON_CLICKED.
  for (UINT event : {UINT(TDN_CREATED), UINT(TDN_BUTTON_CLICKED), UINT(TDN_DESTROYED)}) {
    EXPECT_EQ(config.pfCallback(nullptr, event, IDOK, 0, config.lpCallbackData), S_OK);
  }
  EXPECT_TRUE(openedLinks.empty());
  // The clicked address travels in the lParam, as the system passes it, while the opener arrives
  // through lpCallbackData.
  EXPECT_EQ(config.pfCallback(nullptr, TDN_HYPERLINK_CLICKED, 0,
                              reinterpret_cast<LPARAM>(link.c_str()), config.lpCallbackData),
            S_OK);
  EXPECT_EQ(openedLinks, std::vector<std::wstring>{link});
}

// What the shown dialog looked like, read from its window when it was created.
struct ShownDialog {
  std::wstring title;
  PFTASKDIALOGCALLBACK original = nullptr;
  LONG_PTR originalData = 0;
};

// Wraps the dialog's configured callback. On TDN_CREATED it reads the title and posts a click on
// OK, which the dialog's message loop handles after creation returns. Every event is then
// forwarded with the configured data, so the dialog keeps its own handling.
HRESULT CALLBACK closeOnceShown(HWND dialog, UINT event, WPARAM w, LPARAM l, LONG_PTR data) {
  auto* shown = reinterpret_cast<ShownDialog*>(data);
  if (event == TDN_CREATED) {
    // 64 characters leave room for "Error"; a longer title would be truncated by GetWindowTextW.
    wchar_t title[64] = {};
    GetWindowTextW(dialog, title, 64);
    shown->title = title;
    PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  }
  return shown->original(dialog, event, w, l, shown->originalData);
}

TEST(RuntimeMissingDialog, IsAcceptedAndShownByTheSystem) {
  TASKDIALOGCONFIG config = runtimeMissingDialog(&recordLink);
  ShownDialog shown{{}, config.pfCallback, config.lpCallbackData};
  config.pfCallback = &closeOnceShown;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&shown);
  int button = 0;
  // button receives the ID that closed the dialog, so IDOK shows that the posted click ended it
  // rather than a cancellation.
  EXPECT_EQ(TaskDialogIndirect(&config, &button, nullptr, nullptr), S_OK);
  EXPECT_EQ(button, IDOK);
  EXPECT_EQ(shown.title, L"Error");
}

}  // namespace
}  // namespace tolvany::shell::win32
