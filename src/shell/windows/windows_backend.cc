#include "shell/windows/windows_backend.h"

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <string>
#include <system_error>
#include <thread>

#include "app/fatal.h"
#include "platform/windows/win32_text.h"
#include "shell/windows/runtime_missing_dialog.h"
#include "shell/windows/shell_launcher.h"

namespace tolvany::shell {
namespace {

// Static initialisation runs on the process's first thread, before main.
const DWORD mainThreadId = GetCurrentThreadId();

}  // namespace

std::unique_ptr<Backend> makePlatformBackend() { return std::make_unique<win32::WindowsBackend>(); }

std::array<std::uint8_t, 16> osRandomBytes() {
  std::array<std::uint8_t, 16> bytes{};
  const NTSTATUS status =
      BCryptGenRandom(nullptr, bytes.data(), bytes.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    app::fatalStop("cannot read the system's random source: NTSTATUS " + std::to_string(status));
  }
  return bytes;
}

namespace win32 {

std::optional<Error> WindowsBackend::createEventLoop() {
  if (GetCurrentThreadId() != mainThreadId) {
    return Error{"the event loop must be created on the main thread"};
  }
  if (loopCreated_) return Error{"the event loop exists already"};
  // The thread's message queue is the loop; asking for a message makes sure it exists.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  loopCreated_ = true;
  return std::nullopt;
}

void WindowsBackend::reportRuntimeMissing() { showRuntimeMissingDialog(); }

std::optional<Error> WindowsBackend::createWindow(const WindowSpec&) {
  if (!loopCreated_) return Error{"the event loop does not exist"};
  return Error{"this build has no WebView2 web view"};
}

std::variant<int, Error> WindowsBackend::runLoop(LoopHandler& handler) {
  if (!loopCreated_) return Error{"the event loop does not exist"};
  handler.onReady();
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1)
      return Error{"the event loop failed: " + platform::systemErrorText(GetLastError())};
    if (got == 0) return static_cast<int>(message.wParam);  // WM_QUIT carries the exit code
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WindowsBackend::requestExit(int exitCode) { PostQuitMessage(exitCode); }

void WindowsBackend::openAddress(std::string address,
                                 std::function<void(std::optional<Error>)> done) {
  // One worker per address: a handler may keep the shell waiting, and one slow opening must
  // not hold up the next.
  try {
    std::thread([address = std::move(address), done = std::move(done)] {
      const HRESULT com =
          CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      auto error = openWithShell(address);
      if (SUCCEEDED(com)) CoUninitialize();
      if (done) done(std::move(error));
    }).detach();
  } catch (const std::system_error& error) {
    if (done) done(Error{std::string("cannot start a worker: ") + error.what()});
  }
}

}  // namespace win32
}  // namespace tolvany::shell
