/*
 * Converts a UTF-8 address to UTF-16 and hands it to the injected ShellExecuteExW-shaped call,
 * with every optional field empty. A false return becomes an Error that names the address and
 * gives the text for GetLastError.
 */
#include "shell/windows/shell_launcher.h"

#include <string>

#include "platform/windows/win32_text.h"

namespace tolvany::shell::win32 {

std::optional<Error> openWithShell(std::string_view address, const ShellExecuteCall& execute) {
  const std::wstring file = platform::toUtf16(address);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (execute(&info)) return std::nullopt;
  return Error{"cannot open " + std::string(address) + ": " +
               platform::systemErrorText(GetLastError())};
}

}  // namespace tolvany::shell::win32
