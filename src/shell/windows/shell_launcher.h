#pragma once

// Opening an address in the system's default handler for its scheme, through ShellExecuteExW.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <optional>
#include <string_view>

#include "shell/window_shell.h"

namespace tolvany::shell::win32 {

// The system's ShellExecuteExW unless a test replaces it.
using ShellExecuteCall = std::function<BOOL(SHELLEXECUTEINFOW*)>;

// Hands `address` (UTF-8) to the handler of its scheme: no verb (the handler's default action),
// no owner window, no parameters, no folder, shown normally. Returns the system's error when the
// call fails. May wait for the shell; call it off the window's thread, on a thread where COM is
// initialised (shell extensions that handle the address may need it).
std::optional<Error> openWithShell(std::string_view address,
                                   const ShellExecuteCall& execute = &::ShellExecuteExW);

}  // namespace tolvany::shell::win32
